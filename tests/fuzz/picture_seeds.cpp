// SPDX-License-Identifier: MIT
// picture_seeds FOLDER: writes the fuzzer's PNG and JPEG seeds (picture_seeds.h) into FOLDER.
#include <cstdio>

#include "tests/fuzz/picture_seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_seeds FOLDER\n");
        return 2;
    }
    const std::vector<std::string> written = WritePictureSeeds(argv[1]);
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    return written.empty() ? 1 : 0;
}
