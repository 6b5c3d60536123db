// memcomp: does the synthesizer hold what a file holds? Every area the file
// covers is read back by data request and compared byte for byte.
#pragma once

namespace memcomp {

// 0: every byte compared is equal; 1: a byte differs, a request could not
// be read, or the command line or the file was refused; 2 (from the host
// layer): the MIDI interface cannot be used.
int memcomp_main(int argc, char** argv);

}  // namespace memcomp
