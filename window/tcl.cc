/*
 * Wraps Tcl values and interpreters in owning C++ objects and turns failed Tcl calls into
 * TclError. Commands are built as Obj words and evaluated by call_obj, which call reuses to get
 * plain text. Each Obj holds one reference, taken on construction and dropped on destruction.
 */
#include "window/tcl.h"

namespace qm {

Obj::Obj(std::string_view text)
    : obj_(Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))) {
  Tcl_IncrRefCount(obj_);
}

Obj::Obj(int value) : obj_(Tcl_NewIntObj(value)) { Tcl_IncrRefCount(obj_); }

Obj::Obj(Tcl_Obj* borrowed) : obj_(borrowed) { Tcl_IncrRefCount(obj_); }

Obj Obj::list(const std::vector<Obj>& items) {
  // The new list starts with no references; the Obj returned below takes the first, and the list
  // holds its own reference to each element.
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  for (const Obj& item : items) Tcl_ListObjAppendElement(nullptr, l, item.get());
  return Obj(l);
}

Obj Obj::list(std::initializer_list<Obj> items) { return list(std::vector<Obj>(items)); }

Obj::Obj(const Obj& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }

Obj& Obj::operator=(const Obj& other) {
  // Taking the new reference before dropping the old one keeps the value alive on self-assignment.
  Tcl_IncrRefCount(other.obj_);
  Tcl_DecrRefCount(obj_);
  obj_ = other.obj_;
  return *this;
}

Obj::~Obj() { Tcl_DecrRefCount(obj_); }

Obj call_obj(Tcl_Interp* interp, const std::vector<Obj>& words) {
  // These pointers are borrowed; `words` keeps the values alive during the evaluation.
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& w : words) objv.push_back(w.get());
  if (Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK)
    throw TclError(Tcl_GetStringResult(interp));
  // Holding a reference keeps this result usable after a later command replaces the interpreter's
  // result.
  return Obj(Tcl_GetObjResult(interp));
}

std::string call(Tcl_Interp* interp, const std::vector<Obj>& words) {
  return Tcl_GetString(call_obj(interp, words).get());
}

int to_int(Tcl_Interp* interp, const std::string& text) {
  int value = 0;
  Obj obj(text);
  if (Tcl_GetIntFromObj(interp, obj.get(), &value) != TCL_OK)
    throw TclError(Tcl_GetStringResult(interp));
  return value;
}

double to_double(Tcl_Interp* interp, const std::string& text) {
  double value = 0;
  Obj obj(text);
  if (Tcl_GetDoubleFromObj(interp, obj.get(), &value) != TCL_OK)
    throw TclError(Tcl_GetStringResult(interp));
  return value;
}

Interp::Interp() : interp_(Tcl_CreateInterp()) {
  if (interp_ == nullptr) throw TclError("cannot create a Tcl interpreter");
}

// The source is left null so that its destructor does not delete the interpreter now owned here.
Interp::Interp(Interp&& other) noexcept : interp_(other.interp_) { other.interp_ = nullptr; }

Interp::~Interp() {
  if (interp_ != nullptr) Tcl_DeleteInterp(interp_);
}

}  // namespace qm
