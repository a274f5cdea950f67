#pragma once
// Sets an environment variable (null: unsets it) for the life of the object
// and then puts back what was there: the tests of the folder choices and of
// the programs that inherit the environment.
//
// Thread safety: the environment is the process's; no other thread may read
// or change it while such an object is made or ends.

#include <cstdlib>
#include <optional>
#include <string>

class CScopedEnvironment {
 public:
  CScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* previous = std::getenv(name); previous != nullptr) {
      m_previous = previous;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~CScopedEnvironment() {
    if (m_previous) {
      setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  CScopedEnvironment(const CScopedEnvironment&) = delete;
  CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_previous;
};
