// Setting an environment variable for a test's scope, on either platform.
#include <cstdlib>

#include "tests/support/test_support.h"

namespace rowlark::testing {

scoped_env::scoped_env(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  set(value.c_str());
}

scoped_env::~scoped_env() {
  set(had_ ? old_.c_str() : nullptr);
}

void scoped_env::set(const char* value) {
#ifdef _WIN32
  _putenv_s(name_.c_str(), value ? value : "");  // an empty value removes the variable
#else
  if (value)
    setenv(name_.c_str(), value, 1);
  else
    unsetenv(name_.c_str());
#endif
}

}  // namespace rowlark::testing
