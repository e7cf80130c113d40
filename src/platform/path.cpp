/*
 * Copies the path and changes only its backslashes, leaving the caller's string alone.
 */
#include "platform/path.h"

std::string SystemPath(const char* path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}
