// The installation that importing the module runs: the four texts and
// their anchors, the front-end folder, and the four insertions made under
// the lock that hosts started together take turns by.
#include "installation.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "completes.hpp"
#include "file_lock.hpp"
#include "in_place.hpp"
#include "ops.hpp"
#include "state.hpp"
#include "text_file.hpp"

namespace installer {
namespace {

using capi::Ref;

// One line of text: its leading spaces, its text, its trailing spaces.
struct Row {
    size_t leading;
    std::string_view text;
    size_t trailing = 0;
};

constexpr size_t width(const Row& row) { return row.leading + row.text.size() + row.trailing; }

// Rows joined, each followed by a line feed.
constexpr size_t length(std::span<const Row> rows) {
    size_t n = 0;
    for (const Row& row : rows) n += width(row) + 1;
    return n;
}

constexpr Row kCode1[] = {
    {0, ""},
    {44, R"(<option value="Tervik">Tervik</option>)"},
};

constexpr Row kCode2[] = {
    {0, ""},
    {36, R"(<div id="tervik_container" class="hidden">)"},
    {40, R"(<select id="option_menu_tervik" name="option_menu_tervik" >)"},
    {44, R"(<option value="" disabled selected>Select a Tervik option:</option>)"},
    {44, R"(<option value="Tervik on Red">Tervik on Red</option>)"},
    {44, R"(<option value="Tervik on Black">Tervik on Black</option>)"},
    {44, R"(<option value="Tervik on 1-18">Tervik on 1-18</option>)"},
    {44, R"(<option value="Tervik on 19-36">Tervik on 19-36</option>)"},
    {44, R"(<option value="Tervik on Even">Tervik on Even</option>)"},
    {44, R"(<option value="Tervik on Odd">Tervik on Odd</option>)"},
    {40, R"(</select>)", 3},
};

constexpr Row kCode3[] = {
    {0, ""},
    {0, R"(toggleTervikOptions();)"},
};

constexpr Row kCode4[] = {
    {0, ""},
    {0, R"(function toggleTervikOptions() {)"},
    {4, R"(var strategyDropdown = document.getElementById('option_menu_strategy');)"},
    {4, R"(var tervikContainer = document.getElementById('tervik_container');)", 1},
    {4, R"(var tervikDropdown = document.getElementById('option_menu_tervik');)", 1},
    {0, ""},
    {4, R"(// Add event listener to the strategy dropdown)"},
    {4, R"(strategyDropdown.addEventListener('change', function () {)"},
    {8, R"(if (this.value === 'Tervik') {)"},
    {12, R"(tervikContainer.classList.remove('hidden');)"},
    {12, R"(tervikDropdown.setAttribute('required', 'required'); // Make dropdown required)"},
    {8, R"(} else {)"},
    {12, R"(tervikContainer.classList.add('hidden');)"},
    {12, R"(tervikDropdown.removeAttribute('required'); // Remove dropdown required attribute)"},
    {12, R"(tervikDropdown.value = ""; // Reset dropdown value)"},
};

// Each text's length as the host's front end must receive it, every space
// and line feed counted: a row with a space too many or too few, easy to
// miss by eye, then fails to build rather than edits the host's files.
static_assert(length(kCode1) == 84);
static_assert(length(kCode2) == 939);
static_assert(length(kCode3) == 24);
static_assert(length(kCode4) == 782);

constexpr Row kMenuAnchor{0, R"(<option value="Marvesto">Marvesto</option>)", 1};
constexpr Row kInputAnchor{
    40,
    R"(<input type="number" id="tolvenPick_center_input" name="tolvenPick_center" )"
    R"(placeholder="Your lucky number" min="1" max="36">)"};
constexpr Row kCallAnchor{0, R"(toggleQuadrelOptions();)"};
constexpr Row kResetAnchor{0, R"(tolvenMarkInput.value = "";)"};

std::string spaced(const Row& row) {
    return std::string(row.leading, ' ') + std::string(row.text) +
           std::string(row.trailing, ' ');
}

Ref unicode(const std::string& text) {
    return Ref::steal(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Ref text(std::span<const Row> rows) {
    std::string joined;
    for (const Row& row : rows) joined += spaced(row) + '\n';
    return unicode(joined);
}

Ref anchor(const Row& row) { return unicode(spaced(row)); }

void bind(PyObject* module, PyObject* name, const Ref& value) {
    capi::check(PyModule_AddObjectRef(module, PyUnicode_AsUTF8(name), value.get()));
}

// getattr(sys, "_MEIPASS", fallback)
Ref frozen_folder_or(PyObject* sys, PyObject* name, const Ref& fallback) {
    PyObject* folder = PyObject_GetAttr(sys, name);
    if (folder != nullptr) return Ref::steal(folder);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw capi::PyErrOccurred();
    PyErr_Clear();
    return fallback;
}

// Whether text already stands in the file; an unreadable file is left to
// the insertion, which reports it.
bool already_there(PyObject* module, PyObject* file_path, PyObject* text) {
    bool there = false;
    return completes(PyExc_Exception,
                     [&] { there = capi::contains(read_text(module, file_path), text); }) &&
           there;
}

struct Call {
    PyObject* function;  // names of module globals
    PyObject* file;
    PyObject* code;
    const Row& anchor;
};

}  // namespace

void install(PyObject* module) {
    const State& st = state(module);
    bind(module, st.code1, text(kCode1));
    bind(module, st.code2, text(kCode2));
    bind(module, st.code3, text(kCode3));
    bind(module, st.code4, text(kCode4));

    Ref path = capi::getattr(capi::global(module, st.os), st.path);
    Ref own_file = capi::global(module, st.dunder_file);
    Ref fallback =
        capi::call_method(path, st.dirname, capi::call_method(path, st.abspath, own_file));
    Ref base_path = frozen_folder_or(capi::global(module, st.sys).get(), st._MEIPASS, fallback);
    auto in_base = [&](const char* name) {
        return capi::call_method(path, st.join, base_path, capi::str(name));
    };
    bind(module, st.base_path, base_path);
    bind(module, st.file_path_html, in_base("index.html"));
    bind(module, st.file_path_js, in_base("scripts.js"));

    // Hosts started together take turns, so that none finds a text there or
    // not while another is putting it in: by a lock beside the page, or,
    // where the folder refuses new files, by one named for the folder among
    // this user's own locks of edits in place. Where neither can be had
    // (that folder of the user's refused, say) no edit can be made either,
    // and the insertions say why. Whoever holds it mends what a dead start
    // left, before any text is looked for.
    std::optional<FileLock> lock;
    auto lock_at = [&](auto&& lock_path) {
        return completes(PyExc_OSError, [&] { lock.emplace(module, lock_path().get()); });
    };
    if (!lock_at([&] { return in_base("Add_strategy_Tervik.lock"); }))
        lock_at([&] {
            return in_place_lock(module, capi::call_method(path, st.realpath, base_path).get());
        });
    // Only a file so mended is looked in. One that may be left half written
    // (it cannot be mended, or no lock can be had) gets its insertions,
    // which then meet the same error and report it.
    std::vector<PyObject*> mended;
    if (lock)
        for (PyObject* file : {st.file_path_html, st.file_path_js}) {
            Ref file_path = capi::global(module, file);
            if (completes(PyExc_Exception, [&] { mend_left_files(module, file_path.get()); }))
                mended.push_back(file);
        }

    // A host that is not frozen imports the installer at every start: what
    // an earlier start put in is not put in again.
    const Call calls[] = {
        {st.add_code_after_line, st.file_path_html, st.code1, kMenuAnchor},
        {st.add_code_after_two_lines, st.file_path_html, st.code2, kInputAnchor},
        {st.add_code_after_line, st.file_path_js, st.code3, kCallAnchor},
        {st.add_code_after_three_lines, st.file_path_js, st.code4, kResetAnchor},
    };
    for (const Call& c : calls) {
        Ref file = capi::global(module, c.file);
        Ref code = capi::global(module, c.code);
        const bool look = std::find(mended.begin(), mended.end(), c.file) != mended.end();
        if (look && already_there(module, file.get(), code.get())) continue;
        capi::call(capi::global(module, c.function), file, code, anchor(c.anchor));
    }
}

}  // namespace installer
