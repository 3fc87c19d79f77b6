// vastelle-cli: enlarges image files and folders of images on the window's engine and models.
#include "cli/batch_plan.h"
#include "cli/batch_run.h"
#include "cli/cli_options.h"
#include "cli/model_choice.h"
#include "cli/progress_report.h"
#include "cli/stop_signal.h"
#include "cli/terminal_text.h"
#include "common/file_version.h"
#include "common/image_memory.h"
#include "common/software_tag.h"
#include "models/model_catalogue.h"
#include "platform/codepage.h"
#include "platform/system.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Returns the status for the caller to pass on; it doesn't exit by itself.
int UsageError(const std::string& text) {
    std::fprintf(stderr, "vastelle-cli: %s\n", EscapeForTerminal(text).c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    SetUpImageMemory();

    CliOptions options;
    int status = ParseCommandLine(argc, argv, Utf16ToUtf8(GetFileVersionString().Str()), options);
    // Only -1 means go on; 0 and 2 are final, and their text has already been printed.
    if (status >= 0)
        return status;

    CString folder =
        options.modelsFolder.empty() ? GetModelsFolder() : WidePath(options.modelsFolder);
    std::vector<ModelInfo> catalogue = ScanModels(folder);
    // An empty catalogue is no obstacle when -m names a file, because ChooseModel then never looks
    // at the catalogue. Listing needs entries in any case.
    if (catalogue.empty() && (options.listModels || !NamesModelFile(options.model)))
        return UsageError("No models found. Put a model such as FSRCNN_x4.pb in: " +
                          NativePath(folder));
    if (options.listModels) {
        std::fputs(ListModels(catalogue).c_str(), stdout);
        return 0;
    }

    BatchSettings settings;
    std::string error;
    if (!ChooseModel(options.model, catalogue, settings.model, error))
        return UsageError(error);

    std::vector<BatchFile> files;
    // Planning takes the chosen model's label, so the model must be resolved first.
    if (!PlanBatch(options, settings.model.label, files, error))
        return UsageError(error);

    // Until here Ctrl+C keeps its default action and ends the process at once, before any file is
    // processed.
    InstallStopHandlers();
    settings.overwrite = options.overwrite;
    settings.allowDamaged = options.allowDamaged;
    settings.includeEnlarged = options.includeEnlarged;
    settings.save.keepExifAndXmp = !options.stripMetadata;
    settings.save.quality = options.quality;
    settings.save.software = SoftwareTag(GetFileVersionString(), settings.model.label);
    settings.maxMegapixels = options.maxMegapixels;
    // The flag is a global, so the pointer stays valid for the whole run.
    settings.stop = &StopRequested();

    auto start = std::chrono::steady_clock::now();
    ProgressReport report(stderr, ProgressStyleFor(stderr, options.quiet),
                          static_cast<int>(files.size()));
    BatchCounts counts = RunBatch(files, settings, report);
    report.Summary(counts,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Comes after the summary because this call doesn't return; a stopped run therefore never
    // reaches the exit status below.
    if (counts.stopped)
        EndByStopSignal();
    return counts.failed > 0 ? 1 : 0;
}
