// What every result type of the module shares: an immutable record whose
// fields are Python objects, each a read-only member of its type's
// PyMemberDef table. The table drives the clean-up, so a type lists its
// fields once; the repr names the fields a type chooses to show.
#pragma once

#include <Python.h>

#include <initializer_list>

#include "errors.hpp"
#include "refs.hpp"

namespace tervik::odds::records {

// The flags of every record type: made only by the module, never changed.
// One the collector tracks adds Py_TPFLAGS_HAVE_GC.
constexpr unsigned int flags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;

// Drops every object member in `members` that `self` holds.
inline void clear_members(PyObject* self, const PyMemberDef* members) noexcept {
    for (const PyMemberDef* member = members; member->name != nullptr; ++member) {
        if (member->type != Py_T_OBJECT_EX) continue;
        auto* field = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + member->offset);
        Py_CLEAR(*field);
    }
}

// tp_clear of a record type the collector tracks.
template <const PyMemberDef* members>
int clear(PyObject* self) {
    clear_members(self, members);
    return 0;
}

// tp_dealloc of a record type, tracked by the collector or not.
template <const PyMemberDef* members>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    if (PyType_IS_GC(type)) PyObject_GC_UnTrack(self);
    clear_members(self, members);
    type->tp_free(self);
    Py_DECREF(type);
}

struct Shown {
    const char* name;
    PyObject* value;  // borrowed
};

// tp_repr of a record type: "Name(field=repr, ...)", its type's name and the
// fields in the order given.
inline PyObject* repr(PyObject* self, std::initializer_list<Shown> fields) {
    return capi::guarded([&] {
        auto parts = capi::Ref::steal(PyList_New(0));
        for (const Shown& field : fields) {
            auto part = capi::Ref::steal(PyUnicode_FromFormat("%s=%R", field.name, field.value));
            capi::check(PyList_Append(parts.get(), part.get()));
        }
        auto separator = capi::Ref::steal(PyUnicode_FromString(", "));
        auto shown = capi::Ref::steal(PyUnicode_Join(separator.get(), parts.get()));
        auto name = capi::Ref::steal(PyType_GetName(Py_TYPE(self)));
        return PyUnicode_FromFormat("%U(%U)", name.get(), shown.get());
    });
}

// Creates a record type from its spec into `slot`, a field of the module
// state (which owns it from then on), and adds it to the module by `name`.
inline void add_type(PyObject* module, PyType_Spec* spec, const char* name, PyObject*& slot) {
    slot = PyType_FromModuleAndSpec(module, spec, nullptr);
    if (slot == nullptr) throw capi::PyErrOccurred();
    capi::check(PyModule_AddObjectRef(module, name, slot));
}

}  // namespace tervik::odds::records
