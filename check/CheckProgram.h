#pragma once
// The check as a whole: reads the command line, looks at each group of findings in turn
// and writes the report; its result is the program's exit status.
#include <string>
#include <vector>

namespace check {

// args: the command line without the program's name. output: the report, UTF-8.
int RunCheck(const std::vector<std::wstring>& args, std::string& output);

// The program's file name for this build: viDadazUrovaCheck.exe, viDadazUrovaCheck64.exe
// or viDadazUrovaCheckARM64.exe, following the DLLs' names.
const char* ProgramName();

} // namespace check
