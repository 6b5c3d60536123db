#include "host/program_directory.h"

#include <windows.h>

#include <string>

namespace host {

std::string directory_of_program() {
    wchar_t wide[32768];
    const DWORD length = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    if (length == 0 || length >= sizeof wide / sizeof wide[0]) return "";
    // In the code page the C runtime's narrow calls take file names in.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string program(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), program.data(), size, nullptr,
                        nullptr);
    for (char& c : program)
        if (c == '\\') c = '/';
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash);
}

}  // namespace host
