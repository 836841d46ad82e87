// A module's functions declared once, in a table: each entry gives the
// function's name, its documentation, its parameters and its implementation,
// and the wrappers that bind the arguments, the method table and the module
// definition are made from it.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binder.hpp"
#include "module_state.hpp"
#include "recursion.hpp"

namespace capi {

namespace detail {

template <std::size_t, class T>
using Repeat = T;

template <class Indices>
struct Implementation;
template <std::size_t... I>
struct Implementation<std::index_sequence<I...>> {
    using type = Ref (*)(PyObject* module, Repeat<I, PyObject*>... arguments);
};

}  // namespace detail

// One function of a module whose state is State. The implementation is given
// the module and one borrowed reference per parameter, NULL for a parameter
// with a default that no argument was given for.
template <class State, std::size_t N>
struct Function {
    using StateType = State;
    const char* name;
    const char* doc;  // opens with the __text_signature__ line
    typename detail::Implementation<std::make_index_sequence<N>>::type implementation;
    std::array<PyObject* State::*, N> parameters;  // the fields of their interned names
    Py_ssize_t positional_only;                    // how many lead positional-only
    Py_ssize_t required;                           // how many lead without a default
};

// A table entry. Every parameter has no default unless `required` says how
// many lead without one. The implementation fixes how many parameters there
// are; a list short of that fails to compile (tables are constexpr).
template <class State, class... Arguments>
constexpr Function<State, sizeof...(Arguments)> function(
    const char* name, const char* doc, Ref (*implementation)(PyObject*, Arguments...),
    const std::array<PyObject* State::*, sizeof...(Arguments)>& parameters,
    Py_ssize_t positional_only = 0, Py_ssize_t required = sizeof...(Arguments)) {
    for (auto parameter : parameters)
        if (parameter == nullptr) throw "a parameter is missing from the table";
    return {name, doc, implementation, parameters, positional_only, required};
}

// One import a module binds at load time: `import name`, or with a package
// `from package import name`; both fields of the state's interned names.
template <class State>
struct Import {
    PyObject* State::* name;
    PyObject* State::* package = nullptr;
};

// An exec step that does nothing.
inline void no_step(PyObject*) {}

namespace detail {

// The METH_FASTCALL | METH_KEYWORDS wrapper of entry I of table.
template <const auto& table, std::size_t I>
PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr const auto& f = std::get<I>(table);
    constexpr std::size_t n = f.parameters.size();
    using State = typename std::remove_cvref_t<decltype(f)>::StateType;
    return guarded([&]() -> PyObject* {
        const RecursionGuard level;  // each entry can come back through Python code
        const State& st = *static_cast<const State*>(PyModule_GetState(module));
        std::array<PyObject*, n> names;
        for (std::size_t i = 0; i < n; ++i) names[i] = st.*f.parameters[i];
        std::array<PyObject*, n> bound;
        bind(Signature{f.name, names, f.positional_only, f.required}, args, nargs, kwnames,
             bound.data());
        return [&]<std::size_t... A>(std::index_sequence<A...>) {
            return f.implementation(module, bound[A]...);
        }(std::make_index_sequence<n>{}).release();
    });
}

template <class F>
PyCFunction fastcall(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// The method table of table's functions, in table order.
template <const auto& table, std::size_t... I>
PyMethodDef* method_table(std::index_sequence<I...>) {
    static PyMethodDef methods[] = {
        {std::get<I>(table).name, fastcall(&entry<table, I>), METH_FASTCALL | METH_KEYWORDS,
         std::get<I>(table).doc}...,
        {nullptr, nullptr, 0, nullptr},
    };
    return methods;
}

// Executes the module: interns its names, runs prepare, binds the imports,
// adds the table's functions, then runs finish.
template <class State, const auto& table, const auto& imports, void (*prepare)(PyObject*),
          void (*finish)(PyObject*)>
int exec(PyObject* m) {
    return guarded([&] {
        State& st = *static_cast<State*>(PyModule_GetState(m));
        intern_names(st);
        prepare(m);
        for (const Import<State>& i : imports) {
            if (i.package)
                import_from_and_bind(m, st.*i.package, st.*i.name);
            else
                import_and_bind(m, st.*i.name);
        }
        constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(table)>>;
        check(PyModule_AddFunctions(m, method_table<table>(std::make_index_sequence<count>{})));
        finish(m);
        return 0;
    });
}

}  // namespace detail

// The definition of a multi-phase module whose state is ObjectSlots<State>,
// with table's functions, imports' imports and the exec steps above, made
// once.
template <class State, const auto& table, const auto& imports,
          void (*prepare)(PyObject*) = no_step,
          void (*finish)(PyObject*) = no_step>
PyObject* init_module(const char* name, const char* doc) {
    static PyModuleDef_Slot slots[] = {
        {Py_mod_exec,
         reinterpret_cast<void*>(detail::exec<State, table, imports, prepare, finish>)},
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
        {0, nullptr},
    };
    static PyModuleDef def = {
        PyModuleDef_HEAD_INIT,
        name,
        doc,
        sizeof(State),
        nullptr,
        slots,
        ObjectSlots<State>::traverse,
        ObjectSlots<State>::clear,
        ObjectSlots<State>::free,
    };
    return PyModuleDef_Init(&def);
}

}  // namespace capi
