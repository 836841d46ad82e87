// The host's saved form: reading the file and picking the chosen option.
#include "form_file.hpp"

#include "cleanup.hpp"
#include "functions.hpp"
#include "keywords.hpp"
#include "state.hpp"
#include "waits.hpp"

namespace tervik {

using capi::Ref;

namespace {

Ref os_path_join(PyObject* module, PyObject* head, PyObject* tail) {
    const State& st = state(module);
    return capi::call_method(capi::getattr(capi::global(module, st.os), st.path), st.join, head,
                             tail);
}

}  // namespace

capi::Ref read_data_from_file(PyObject* module, PyObject* file_path) {
    const State& st = state(module);
    // An empty file is known by its size, so a waiting run never opens it.
    Ref status = capi::call_method(capi::global(module, st.os), st.stat, file_path);
    if (capi::compare(capi::getattr(status, st.st_size), capi::integer(0), Py_EQ))
        return Ref::own(Py_None);

    Ref file = capi::call(capi::global(module, st.open), file_path, capi::str("r"));
    return capi::closing(file, st.close, [&] {
        return capi::call_method(capi::global(module, st.json), st.load, file);
    });
}

capi::Ref process_data(PyObject* module, PyObject* data) {
    const State& st = state(module);
    return capi::call_method(data, st.get, st.option_menu_tervik);
}

capi::Ref take_form_option(PyObject* module) {
    const State& st = state(module);
    Ref appdata = capi::call_method(capi::global(module, st.os), st.getenv, st.APPDATA);
    Ref user_data_path = os_path_join(module, appdata.get(), capi::str("Dovrel_Roulette").get());
    capi::call_method_kw(capi::global(module, st.os), st.makedirs,
                         capi::kwnames(st.exist_ok).get(), user_data_path, Py_True);
    Ref file_path = os_path_join(module, user_data_path.get(), capi::str("form_data.txt").get());

    auto read = [&] { return capi::call(capi::global(module, st.read_data_from_file), file_path); };
    Ref data = read();
    // The form serves this run only: empty the file once, right after the first read.
    capi::call_method(capi::call(capi::global(module, st.open), file_path, capi::str("w")),
                      st.close);
    while (capi::compare(data, Py_None, Py_EQ)) {
        between_questions();
        data = read();
    }
    return capi::call(capi::global(module, st.process_data), data);
}

}  // namespace tervik
