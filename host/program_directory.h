// Where the running program's file is, from the system: the message
// catalogs are found from there (host/catalog.cpp), so that any install
// place works. host/posix/program_directory.cpp asks Linux's /proc; another
// system asks in a file of its own beside it.
#pragma once

#include <string>

namespace host {

// The directory that holds the program's executable, with '/' between
// names and no '/' at its end; empty when the system does not say.
std::string directory_of_program();

}  // namespace host
