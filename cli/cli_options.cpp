/*
 * Turns argv into a CliOptions through CLI11 and boils the outcome down to one int: -1 to carry
 * on, or an exit status. Most options are bound straight to their fields, while the format and the
 * scale are first read as text and converted once parsing is over. The checks that span several
 * options follow in the same try block, and the first one that fails sets the message. That
 * message and CLI11's own parse errors meet in one string, so usage errors are printed in a single
 * place and end in status 2.
 */
#include "cli/cli_options.h"

#include "cli/terminal_text.h"
#include "imageio/image_file.h"

#include <CLI/CLI.hpp>

#include <cstdio>

// Joins the extensions with commas and puts " or " before the last: with three entries, i = 1 adds
// ", " and i = 2 adds " or ", giving "a, b or c". A single entry gets no separator, and the prefix
// is repeated before each entry.
std::string FormatChoices(const std::string& prefix) {
    const std::vector<std::string> extensions = WrittenExtensions();
    std::string text;
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0)
            text += i + 1 == extensions.size() ? " or " : ", ";
        text += prefix + extensions[i];
    }
    return text;
}

// The fields are filled while parsing goes on, so after a usage error `options` may be half
// written; use it only when -1 comes back.
int ParseCommandLine(int argc, char** argv, const std::string& version, CliOptions& options) {
    CLI::App app("Enlarges images with a super-resolution network, tile by tile, on the same "
                 "engine and models as the Vastelle window.",
                 "vastelle-cli");
    app.set_version_flag("--version", "vastelle-cli " + version, "Print the version and exit");
    app.footer("Exit status: 0 all done, 1 some file failed, 2 usage error.");

    // CLI11 keeps references to these and writes them during app.parse, so they must outlive that
    // call. Left empty, they mean the option was not given.
    std::string format, scale;
    // Set before parsing because an absent option leaves its variable untouched, and the field's
    // own 0 lies outside the range 1 to 100.
    options.quality = kDefaultQuality;
    // Not marked as required, since --list-models runs without inputs; the check after parsing
    // covers the other case.
    app.add_option("INPUT", options.inputs, "Image files, or folders whose images are enlarged")
        ->type_name("");
    app.add_option("-m,--model", options.model,
                   "Model: a name from --list-models (FSRCNN_x4), kind:scale (fsrcnn:4), a kind "
                   "alone (edsr: the scale that suits the size), kind:factor (edsr:2.5) or a .pb "
                   "file; default: the window's default")
        ->type_name("MODEL");
    app.add_option("--scale", scale,
                   "Enlarge by this factor, 1 to 8 (1.5, 2.5; 1 keeps the size, cleaner); the "
                   "network runs at its own scale, then the result is reduced to the size")
        ->type_name("F");
    // PositiveNumber refuses 0 and below, so the later test for a width or height above 0 is a
    // test for the option being given.
    app.add_option("--width", options.size.width,
                   "Result this many pixels wide; with --height, the result fits inside both")
        ->type_name("W")
        ->check(CLI::PositiveNumber);
    app.add_option("--height", options.size.height, "Result this many pixels high")
        ->type_name("H")
        ->check(CLI::PositiveNumber);
    app.add_option("--models", options.modelsFolder,
                   "Folder of models instead of models/ beside the program")
        ->type_name("DIR");
    app.add_flag("--list-models", options.listModels,
                 "List the models in the window's order, the default marked with *, and exit");
    app.add_option("-o,--output", options.output,
                   "Output file for one input, else output folder; default: beside each input as "
                   "<name>_<KIND>_<size>.<ext>, the size as x4, x2.5, w3840, h2160 or 3840x2160")
        ->type_name("PATH");
    app.add_option("-f,--format", format,
                   "Output format: " + FormatChoices() +
                       "; default: the output name's extension, else the input's own (JPEG for "
                       "one Vastelle can't write, PNG if it has transparency)")
        ->type_name("FORMAT");
    app.add_flag("-r,--recursive", options.recursive, "Also enlarge the images in sub-folders");
    app.add_flag("--overwrite", options.overwrite,
                 "Replace existing outputs; without it they are skipped");
    // Has no range check here because 0 in the field stands for no limit given; an explicit 0 is
    // caught after parsing.
    app.add_option("--max-megapixels", options.maxMegapixels,
                   "Refuse results larger than this many megapixels (default: those that need "
                   "more memory than this computer has available)")
        ->type_name("N");
    app.add_flag("-q,--quiet", options.quiet, "No progress and no summary; errors only");
    app.add_option("--quality", options.quality,
                   "JPEG and WebP quality, 1 to 100 (default " + std::to_string(kDefaultQuality) +
                       ")")
        ->type_name("N")
        ->check(CLI::Range(1, 100));
    app.add_flag("--allow-damaged", options.allowDamaged,
                 "Enlarge files with part of the picture missing or corrupt instead of failing "
                 "them");
    app.add_flag("--strip-metadata", options.stripMetadata,
                 "Leave out EXIF (camera, date, GPS) and XMP; the colour profile stays");
    app.add_flag("--include-enlarged", options.includeEnlarged,
                 "Also enlarge images that Vastelle made, which are skipped otherwise");

    std::string usageError;
    try {
        app.parse(argc, argv);
        if (!format.empty()) {
            options.format = WritableFormatFromName(format);
            if (!options.format)
                usageError = "--format: " + format + " is not one of " + FormatChoices();
        }
        // ParseFactor stores the number in options.size.factor itself, which the next check relies
        // on, so this conversion has to come first.
        if (usageError.empty() && !scale.empty() && !ParseFactor(scale, options.size.factor))
            usageError = "--scale: " + scale + " is not a factor from 1 to 8 (such as 1.5 or 2.5)";
        // "--scale 2 --width 800" stops here, while "--width 800 --height 600" passes because the
        // factor was never set.
        if (usageError.empty() && options.size.factor > 0 &&
            (options.size.width > 0 || options.size.height > 0))
            usageError = "--scale goes alone; --width and --height give the size in pixels";
        // The count tells an explicit "--max-megapixels 0" from an omitted option, as both leave 0
        // in the field. Written as !(x > 0), the test also refuses NaN, which x <= 0 would let
        // through.
        if (usageError.empty() && app.count("--max-megapixels") > 0 && !(options.maxMegapixels > 0))
            usageError = "--max-megapixels: the limit must be above 0";
        if (usageError.empty() && options.inputs.empty() && !options.listModels)
            usageError = "no INPUT given";
    } catch (const CLI::Success& done) {
        // CLI::Success derives from CLI::ParseError, so its handler must stay ahead of the next
        // one, or --help would end as a usage error.
        return app.exit(done); // --help, --version
    } catch (const CLI::ParseError& error) {
        // Only the text is taken over; CLI11's own exit codes are dropped in favour of 2.
        usageError = error.what();
    }
    if (usageError.empty())
        return -1;
    // The message can repeat arguments as they were typed, hence the escaping.
    std::fprintf(stderr, "vastelle-cli: %s\nRun with --help for more information.\n",
                 EscapeForTerminal(usageError).c_str());
    return 2;
}
