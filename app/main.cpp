// plydrum: slices the solid of a STEP file into a CLI layer file.
#include "app/CliParams.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // Unbuffered, so our lines and the library's messages keep their order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    CliParams params;
    init_cli_params(params);
    RunOptions run;
    std::string message;
    switch (parse_command_line(argc, argv, params, run, message, stdout)) {
    case CliParseStatus::kUsage:
        if (!message.empty())
            std::printf("%s\n", message.c_str());
        print_usage();
    case CliParseStatus::kError:
        std::printf("%s\n", message.c_str());
        return 2;
    case CliParseStatus::kOk:
        break;
    }
    if (run.file_name.empty()) {
        std::printf("No STEP file given\n");
        return 2;
    }
    std::printf("Filename = %s\n", run.file_name.c_str());
    std::printf("Reading STEP files is not available yet; no CLI file was written\n");
    return 2;
}
