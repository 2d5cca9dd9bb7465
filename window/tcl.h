#pragma once
#include <tcl.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A Tcl command that answered TCL_ERROR; what() is the interpreter's result.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One counted reference to a Tcl value. Texts stay data: building commands from Obj
// words never lets Tcl parse a path or message as script.
class Obj {
 public:
  Obj(std::string_view text);  // NOLINT: words are written inline
  Obj(const char* text) : Obj(std::string_view(text)) {}
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(int value);
  explicit Obj(Tcl_Obj* borrowed);  // takes its own reference
  static Obj list(std::initializer_list<Obj> items);
  static Obj list(const std::vector<Obj>& items);

  Obj(const Obj& other);
  Obj& operator=(const Obj& other);
  ~Obj();

  Tcl_Obj* get() const { return obj_; }

 private:
  Tcl_Obj* obj_;
};

// Runs one command made of `words` at global level and returns its result text.
// Throws TclError when the command fails.
std::string call(Tcl_Interp* interp, const std::vector<Obj>& words);

// The same, returning the result as a value (e.g. a list to take apart).
Obj call_obj(Tcl_Interp* interp, const std::vector<Obj>& words);

int to_int(Tcl_Interp* interp, const std::string& text);
double to_double(Tcl_Interp* interp, const std::string& text);

// Owns one interpreter; deletes it at the end of its scope. Move-only.
class Interp {
 public:
  Interp();  // a bare interpreter: no Tcl or Tk script library loaded yet
  Interp(Interp&& other) noexcept;
  Interp& operator=(Interp&&) = delete;
  Interp(const Interp&) = delete;
  ~Interp();

  Tcl_Interp* get() const { return interp_; }

 private:
  Tcl_Interp* interp_;
};

}  // namespace qm
