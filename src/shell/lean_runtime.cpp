// The program catches only std::bad_alloc. Every other error of the standard
// library would end it through std::terminate and abort anyway; defined here,
// they end it the same way without linking the runtime's exception classes,
// its demangler and its printf, which made up a third of the program. Linked
// statically, these definitions take the place of the runtime's own.
#include <cstdlib>
#include <new>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(char const*) { std::abort(); }
void __throw_logic_error(char const*) { std::abort(); }
void __throw_out_of_range_fmt(char const*, ...) { std::abort(); }
}  // namespace std
