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
#include "common/time_texts.h"
#include "models/model_catalogue.h"
#include "pipeline/enlargement_plan.h"
#include "platform/codepage.h"
#include "platform/system.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// For complaints that arise after parsing; it returns the status so that main can report and leave
// in one statement.
int UsageError(const std::string& text) {
    std::fprintf(stderr, "vastelle-cli: %s\n", EscapeForTerminal(text).c_str());
    return 2;
}

// Ends the run without freeing what it still holds: that is oneDNN's compiled kernels above all,
// hundreds of executable mappings whose unmapping took 60 ms on a busy machine. Sanitizer
// builds end normally, so that their leak checks still run.
[[noreturn]] void EndRun(int status) {
    // _Exit neither flushes the stdio buffers nor runs destructors, so output still held in them
    // would be lost without these calls.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::exit(status);
#else
    std::_Exit(status);
#endif
}

} // namespace

int main(int argc, char** argv) {
    SetUpImageMemory();

    CliOptions options;
    int status = ParseCommandLine(argc, argv, Utf16ToUtf8(GetFileVersionString().Str()), options);
    if (status >= 0)
        return status;

    CString folder =
        options.modelsFolder.empty() ? GetModelsFolder() : WidePath(options.modelsFolder);
    std::vector<ModelInfo> catalogue = ScanModels(folder);
    // An empty catalogue is tolerated only when -m names a file, because ChooseModel then never
    // looks at the catalogue. A listing would have nothing to show.
    if (catalogue.empty() && (options.listModels || !NamesModelFile(options.model)))
        return UsageError(NativePath(NoModelsText(folder)));
    if (options.listModels) {
        std::fputs(ListModels(catalogue).c_str(), stdout);
        return 0;
    }

    BatchSettings settings;
    std::string error;
    if (!ChooseModel(options.model, catalogue, settings.model, error))
        return UsageError(error);
    // A size may come from one place only: "-m edsr:2.5 --width 800" is refused, "-m edsr:2.5"
    // alone goes on.
    if (settings.model.factor > 0 && !options.size.IsModelScale())
        return UsageError("-m " + options.model +
                          " gives the factor already; leave out --scale, "
                          "--width and --height, or the factor after the colon");
    // From here on settings.size is the one to read: for "edsr:2.5" its factor becomes 2.5, while
    // options.size stays as parsed.
    settings.size = options.size;
    if (settings.size.IsModelScale() && settings.model.factor > 0)
        settings.size.factor = settings.model.factor;

    // Built from settings.size, so it must follow the step that moves the factor there. With a
    // kind alone no single model is known yet, and DefaultScale() stands in for the model's scale.
    const CString label =
        settings.model.kind.empty()
            ? ResultLabelInFileName(settings.model.model.algorithm, settings.size,
                                    settings.model.model.scale,
                                    ModelVariantOf(settings.model.model.path))
            : ResultLabelInFileName(settings.model.kind, settings.size, DefaultScale());
    std::vector<BatchFile> files;
    if (!PlanBatch(options, label, files, error))
        return UsageError(error);

    // Installed only after planning, so until this point Ctrl+C still has the action the process
    // started with.
    InstallStopHandlers();
    settings.overwrite = options.overwrite;
    settings.allowDamaged = options.allowDamaged;
    settings.includeEnlarged = options.includeEnlarged;
    settings.save.keepExifAndXmp = !options.stripMetadata;
    settings.save.quality = options.quality;
    settings.maxMegapixels = options.maxMegapixels;
    settings.format = options.format;
    // `catalogue` must not be read after this move; the chosen model is a copy and stays valid.
    settings.catalogue = std::move(catalogue);
    // The flag has static storage, so the pointer holds for the whole run.
    settings.stop = &StopRequested();

    const auto start = std::chrono::steady_clock::now();
    ProgressReport report(stderr, ProgressStyleFor(stderr, options.quiet),
                          static_cast<int>(files.size()));
    BatchCounts counts = RunBatch(files, settings, report);
    report.Summary(counts, SecondsSince(start));
    // Comes before EndRun because a stopped run ends by its signal and not with status 0 or 1; the
    // call doesn't return.
    if (counts.stopped)
        EndByStopSignal();
    // Skipped files don't count as failures: a run that only skipped ends with 0.
    EndRun(counts.failed > 0 ? 1 : 0);
}
