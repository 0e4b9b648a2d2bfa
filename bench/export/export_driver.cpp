// export_driver: the export run alone, as the window runs it inside its own process, without
// the start-up of the full pelicap program (its window libraries). Takes the arguments of
// `pelicap export` (all required): export --rate R --channels C --kbps N --out FILE INPUT.pcm
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/export_run.h"

namespace {

class SilentListener : public IExportListener {
public:
    void OnExportProgress(int) override {}
    void OnExportFinished(const ExportResult&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    ExportRequest request;
    for (int i = 2; i + 1 < argc - 1; i += 2) {
        const std::string option = argv[i];
        if (option == "--rate")
            request.job.format.sampleRate = std::atoi(argv[i + 1]);
        else if (option == "--channels")
            request.job.format.channels = std::atoi(argv[i + 1]);
        else if (option == "--kbps")
            request.kbps = std::atoi(argv[i + 1]);
        else if (option == "--out")
            request.job.outputPath = argv[i + 1];
    }
    if (argc < 3 || argc % 2 == 0) {
        std::fputs("usage: export_driver export --rate R --channels C --kbps N --out FILE IN\n",
                   stderr);
        return 2;
    }
    request.job.inputPath = argv[argc - 1];
    SilentListener listener;
    AudioExporter exporter;
    const ExportResult result = RunExport(request, listener, exporter);
    if (!result.success) std::fprintf(stderr, "export_driver: %s\n", result.errorText.c_str());
    return result.success ? 0 : 1;
}
