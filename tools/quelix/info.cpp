#include "info.h"

#include <cstdio>

#include "file_info.h"

namespace quelix {

int RunInfo(const std::vector<std::string> &files, bool json) {
    int status = 0;
    if (json) std::printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
        Diagnostics diagnostics(files[i]);
        try {
            const FileInfo info = ReadFileInfo(ReadInputData(files[i], ReadOptions()), diagnostics);
            if (json)
                std::printf("%s\n  %s", i ? "," : "",
                            InfoJson(files[i], info, diagnostics).c_str());
            else
                std::fputs(InfoText(files[i], info).c_str(), stdout);
        } catch (const std::exception &e) {
            if (json)
                std::printf("%s\n  %s", i ? "," : "", InfoErrorJson(files[i], e.what()).c_str());
            std::fprintf(stderr, "quelix: %s: %s\n", files[i].c_str(), e.what());
            status = 1;
        }
        diagnostics.Print();
    }
    if (json) std::printf("\n]\n");
    return status;
}

}  // namespace quelix
