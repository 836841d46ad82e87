// The module Add_strategy_Tervik: the table of its five functions; executing
// the module installs the strategy into the host's front end.
#include <Python.h>

#include <array>
#include <tuple>

#include "entry_points.hpp"
#include "functions.hpp"
#include "installation.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::function;

// Pointers to members of State stand in for strings here: the table can then be a compile-time
// constant, while the interned names themselves live in each module's own state. The order follows
// the signature text of the three add_code functions, so change both together.
constexpr std::array kInsertionParameters{&State::file_path, &State::code_to_add,
                                          &State::target_line};
// Both removal functions take file_path before start_markers, and both arrive as plain PyObject
// pointers, so the compiler would not notice a swap. The markers are gone through again for each
// line of the file: pass a list or tuple, since a generator would run out, and a bare string would
// count each of its characters as a marker.
constexpr std::array kRemovalParameters{&State::file_path, &State::start_markers};

// In binding order. The removal functions' documentation is the host's
// own text, kept as it is after the signature line.
constexpr std::tuple kFunctions{
    function<State>(
        "add_code_after_line",
        "add_code_after_line($module, /, file_path, code_to_add, target_line)\n--\n\n"
        "Insert code_to_add in place of the line feed of the first line holding target_line.",
        add_code_after_line, kInsertionParameters),
    function<State>(
        "add_code_after_two_lines",
        "add_code_after_two_lines($module, /, file_path, code_to_add, target_line)\n--\n\n"
        "Insert code_to_add after the first line holding target_line and a copy of the line "
        "after it.",
        add_code_after_two_lines, kInsertionParameters),
    function<State>(
        "add_code_after_three_lines",
        "add_code_after_three_lines($module, /, file_path, code_to_add, target_line)\n--\n\n"
        "Insert code_to_add after the first line holding target_line and a copy of the three "
        "lines after it.",
        add_code_after_three_lines, kInsertionParameters),
    function<State>(
        "delete_blocks_from_html_file",
        "delete_blocks_from_html_file($module, /, file_path, start_markers)\n--\n\n"
        "\n"
        "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
        "    until the corresponding closing tag.\n"
        "    \n"
        "    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to "
        "remove.\n"
        "    ",
        delete_blocks_from_html_file, kRemovalParameters),
    function<State>(
        "delete_blocks_from_js_file",
        "delete_blocks_from_js_file($module, /, file_path, start_markers)\n--\n\n"
        "\n"
        "    Removes all blocks of code in a file starting with any marker in start_markers until "
        "the next closing brace.\n"
        "    \n"
        "    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to "
        "remove.\n"
        "    ",
        delete_blocks_from_js_file, kRemovalParameters),
};

// Only os and sys are listed. The file-editing code does not draw on this table: it fetches os and
// stat through import_via_builtin when it needs them.
constexpr std::array<capi::Import<State>, 2> kImports{{{&State::os}, {&State::sys}}};

}  // namespace
}  // namespace installer

// Executing the module installs, once its functions are bound; its own
// __file__ is already set by then.
PyMODINIT_FUNC PyInit_Add_strategy_Tervik(void) {
    // The tables go in as template arguments, so they must stay constexpr. The interpreter finds
    // this function by its name, PyInit_ followed by the module's name, so renaming the module
    // means changing both. A repeated import in one process normally finds the module in
    // sys.modules and does not install again; a new process does.
    return capi::init_module<installer::State, installer::kFunctions, installer::kImports,
                             capi::no_step, installer::install>(
        "Add_strategy_Tervik",
        "Installs the Tervik strategy into the host's page and script when imported.");
}
