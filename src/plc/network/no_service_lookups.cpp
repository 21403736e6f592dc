// Linked into the statically linked program only. c-ares refers to glibc's
// service-name lookups (for service names and reverse lookups, which the
// probe never asks for); glibc answers those through NSS modules loaded at run
// time, which a static program must not load. These definitions keep glibc's
// out of the program: a service name is never found, and the link stays free
// of glibc's warning about it.
#include <netdb.h>

#include <cerrno>

extern "C" {

servent* getservbyname(const char* /*name*/, const char* /*protocol*/) { return nullptr; }

int getservbyport_r(int /*port*/, const char* /*protocol*/, servent* /*entry*/, char* /*buffer*/,
                    size_t /*length*/, servent** found) {
  *found = nullptr;
  return ENOENT;
}

}  // extern "C"
