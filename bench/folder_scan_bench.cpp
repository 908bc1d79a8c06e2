// Folder scan speed on a wide tree: 10 x 100 x 100 folders (100,110 in all) with a workbook in
// every tenth leaf, made once under the temporary folder (kept between runs; pass
// --tree=PATH to use another place). Reports the whole scan and the collection of folders alone.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "filelist/folder_scan.h"

namespace {

// Only the default: main replaces it with any --tree= value before the tree is made or scanned.
std::string g_tree = "/tmp/kestrium-bench-tree-100k";

void makeTree(const std::string& root) {
    // The marker is written only after every folder exists, so a build that stopped midway lacks
    // it and runs again, while a finished tree is reused untouched.
    const std::string done = root + "/.complete";
    if (std::filesystem::exists(done)) return;
    std::filesystem::create_directories(root);
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 100; ++b) {
            const std::string middle =
                root + "/level" + std::to_string(a) + "/group" + std::to_string(b);
            std::filesystem::create_directories(middle);
            for (int c = 0; c < 100; ++c) {
                const std::string leaf = middle + "/folder" + std::to_string(c);
                ::mkdir(leaf.c_str(), 0755);
                // Leaves 0, 10, …, 90 get a workbook: 10 per group, 10 × 100 × 10 = 10,000 files
                // in all.
                if (c % 10 == 0) std::ofstream(leaf + "/Book" + std::to_string(c) + ".xlsx") << "x";
            }
        }
    }
    std::ofstream(done) << "made by folder_scan_bench\n";
}

void BM_ScanFolder(benchmark::State& state) {
    size_t files = 0, folders = 0;
    for (auto _ : state) {
        size_t calls = 0;
        const auto result = kestrium::filelist::scanFolder(
            g_tree, kestrium::filelist::kFolderScanPattern,
            [&](const kestrium::filelist::ScanProgress&) { return ++calls > 0; });
        files = result.files.size();
        folders = result.folders.size();
        benchmark::DoNotOptimize(result);
    }
    // The counters keep the last iteration's sizes.
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetSubDirectories2016(benchmark::State& state) {
    size_t folders = 0;
    for (auto _ : state) {
        // The list is made afresh in each iteration, seeded with the root plus a trailing slash.
        kestrium::filelist::FolderList list{g_tree + "/"};
        kestrium::filelist::GetSubDirectories2016(list, true);
        folders = list.size();
    }
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_GetSubDirectories2016)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The last --tree= given wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tree=", 7) == 0) g_tree = argv[i] + 7;
    }
    // The tree is made before any timing, so building it never counts in the figures.
    makeTree(g_tree);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
