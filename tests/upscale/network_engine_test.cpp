// Which engine runs a file: oneDNN for the graphs it knows, OpenCV for every other file, with
// the same result; and a damaged file never takes the fast engine past its bytes.
#include "upscale/graphdef_reader.h"
#include "upscale/network_engine.h"
#include "upscale/onednn_engine.h"
#include "upscale/tile_network.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vtest::PhotoLike;

std::string Bundled(const char* name) {
    return (fs::path(VASTELLE_SOURCE_DIR) / "res" / "models" / name).string();
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Through both engines' seam: the file's network on a small tile, as TileNetwork runs it.
void ExpectSameAsOpenCv(const std::string& path, const char* kind, const char* engine) {
    SCOPED_TRACE(path);
    TileNetwork fastest(path, *FindModelKind(kind), EngineChoice::Fastest);
    TileNetwork opencv(path, *FindModelKind(kind), EngineChoice::OpenCv);
    EXPECT_STREQ(fastest.Engine().Name(), engine);
    const cv::Mat tile = PhotoLike(23, 19);
    EXPECT_LE(cv::norm(fastest.Enlarge(tile), opencv.Enlarge(tile), cv::NORM_INF), 1.0);
}

// Files the fast engine does not know run on OpenCV, as before it existed: a published model
// (DepthToSpace, a layout of its own), ours with one op changed to one OpenCV knows and the
// fast engine does not, and ours with a padding it does not take.
TEST(NetworkEngine, FilesItDoesNotKnowRunOnOpenCv) {
    vtest::TempFolder folder;
    const fs::path changed = folder.path() / "FSRCNN_x4_sub.pb";
    std::string bytes = ReadBytes(Bundled("FSRCNN_x4.pb"));
    // The input's centring: Add (op field, 3 bytes) becomes Sub of the same constant.
    const size_t at = bytes.find(std::string("\x12\x03"
                                             "Add",
                                             5));
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 2, 3, "Sub");
    WriteBytes(changed, bytes);
    EXPECT_EQ(OpenOneDnnEngine(changed.string(), 1), nullptr);
    ExpectSameAsOpenCv(changed.string(), "fsrcnn", "OpenCV");

    const fs::path offsize = fs::path(VASTELLE_TEST_MODELS_DIR) / "offsize_x2.pb";
    EXPECT_EQ(OpenOneDnnEngine(offsize.string(), 1), nullptr);

    const fs::path published = fs::path(VASTELLE_PUBLIC_MODELS_DIR) / "FSRCNN_x2.pb";
    if (fs::is_regular_file(published)) {
        EXPECT_EQ(OpenOneDnnEngine(published.string(), 1), nullptr);
        ExpectSameAsOpenCv(published.string(), "fsrcnn", "OpenCV");
    } else {
        std::cout << "public models not found; checked our changed files only\n";
    }
}

TEST(NetworkEngine, OurFilesRunOnOneDnn) {
    ExpectSameAsOpenCv(Bundled("FSRCNN_x3.pb"), "fsrcnn", "oneDNN");
    ExpectSameAsOpenCv(Bundled("EDSR_x2.pb"), "edsr", "oneDNN");
}

// A part of a tile's enlargement is the whole's pixels there, the Y-channel kinds' colour made
// for that part alone a band of rows at a time (powers of two) or, at other scales and for the
// colour kinds, cut from the whole: crops at the corners, inside and across several bands.
TEST(TileNetwork, PartsAreTheWholesPixels) {
    struct Case {
        const char* file;
        const char* kind;
        int scale;
    };
    for (const Case& c : {Case{"FSRCNN_x4.pb", "fsrcnn", 4}, Case{"LapSRN_x8.pb", "lapsrn", 8},
                          Case{"ESPCN_x2.pb", "espcn", 2}, Case{"FSRCNN_x3.pb", "fsrcnn", 3},
                          Case{"EDSR_x2.pb", "edsr", 2}}) {
        SCOPED_TRACE(c.file);
        TileNetwork network(Bundled(c.file), *FindModelKind(c.kind));
        const cv::Mat tile = PhotoLike(61, 53);
        const cv::Mat whole = network.Enlarge(tile).clone();
        ASSERT_EQ(whole.size(), cv::Size(61 * c.scale, 53 * c.scale));
        const int s = c.scale;
        for (const cv::Rect& crop :
             {cv::Rect(0, 0, 61 * s, 53 * s), cv::Rect(12 * s, 12 * s, 37 * s, 29 * s),
              cv::Rect(0, 0, 49 * s, 41 * s), cv::Rect(12 * s, 12 * s, 49 * s, 41 * s),
              cv::Rect(3, 5, 61 * s - 10, 53 * s - 7)}) {
            SCOPED_TRACE(crop);
            cv::Mat part(crop.size(), CV_8UC3, cv::Scalar::all(7));
            network.EnlargePart(tile, s, crop, part);
            EXPECT_EQ(cv::norm(part, whole(crop), cv::NORM_INF), 0.0);
        }
    }
}

// Lanes sharing one network run at once, on teams of their own sizes and tiles of their own
// sizes whose plans they make at the same moment, and each gets what a network of its own gives:
// nothing they write is shared, and no plan comes out wrong for being made beside another one
// (oneDNN's bfloat16 convolutions made on several threads at once gave NaN now and then).
TEST(NetworkEngine, SharedNetworkRunsOnSeveralLanesAtOnce) {
    constexpr size_t kLanes = 8;
    for (const char* name : {"ESPCN_x4.pb", "EDSR_x2.pb", "FSRCNN_x3.pb"}) {
        SCOPED_TRACE(name);
        const std::string path = Bundled(name);
        const ModelKind& kind =
            *FindModelKind(name[0] == 'E' ? (name[1] == 'D' ? "edsr" : "espcn") : "fsrcnn");
        std::vector<cv::Mat> tiles, expected;
        for (size_t lane = 0; lane < kLanes; ++lane) {
            tiles.push_back(
                PhotoLike(17 + 3 * static_cast<int>(lane), 29 - 2 * static_cast<int>(lane)));
            TileNetwork own(path, kind, EngineChoice::Fastest, 1);
            expected.push_back(own.Enlarge(tiles.back()).clone());
        }
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<NetworkEngine> shared = OpenOneDnnEngine(path, 1);
            ASSERT_NE(shared, nullptr);
            std::vector<std::vector<cv::Mat>> results(kLanes);
            std::vector<std::thread> lanes;
            for (size_t lane = 0; lane < kLanes; ++lane) {
                lanes.emplace_back([&, lane] {
                    TileNetwork network(shared->Share(1 + static_cast<int>(lane % 3)), kind);
                    // Its own size first, made beside the other lanes', then a neighbour's.
                    for (size_t t : {lane, (lane + 1) % kLanes, lane}) {
                        try {
                            results[lane].push_back(network.Enlarge(tiles[t]).clone());
                        } catch (const std::exception& e) {
                            ADD_FAILURE() << e.what();
                            results[lane].push_back(cv::Mat(expected[t].size(), CV_8UC3));
                        }
                    }
                });
            }
            for (std::thread& lane : lanes)
                lane.join();
            for (size_t lane = 0; lane < kLanes; ++lane) {
                SCOPED_TRACE(lane);
                ASSERT_EQ(results[lane].size(), 3u);
                const size_t shown[] = {lane, (lane + 1) % kLanes, lane};
                for (size_t i = 0; i < 3; ++i)
                    EXPECT_LE(cv::norm(results[lane][i], expected[shown[i]], cv::NORM_INF), 0.0);
            }
        }
    }
}

// Cut short anywhere or with bytes changed, a bundled file is refused or builds a network that
// runs: never a read outside the file's bytes (the sanitizer builds watch), a crash or a hang.
TEST(NetworkEngine, DamagedFilesAreRefusedOrRunSafely) {
    vtest::TempFolder folder;
    const fs::path damaged = folder.path() / "damaged.pb";
    const cv::Mat blob = [] {
        const int dims[4] = {1, 1, 5, 7};
        cv::Mat b(4, dims, CV_32F);
        cv::randu(b, 0, 1);
        return b;
    }();
    auto tryFile = [&](const std::string& bytes) {
        WriteBytes(damaged, bytes);
        std::unique_ptr<NetworkEngine> engine = OpenOneDnnEngine(damaged.string(), 1);
        if (!engine)
            return 0;
        try {
            engine->Forward(blob);
        } catch (const cv::Exception&) {
        }
        return 1;
    };
    const std::string good = ReadBytes(Bundled("FSRCNN_x2.pb"));
    ASSERT_EQ(tryFile(good), 1);
    int built = 0;
    for (size_t cut = 0; cut < good.size(); cut += 331)
        built += tryFile(good.substr(0, cut));
    EXPECT_EQ(built, 0) << "a cut file was taken whole";
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::string bytes = good;
        for (int n = 0; n < 3; ++n)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        tryFile(bytes);
    }
}

std::string Varint(std::uint64_t v) {
    std::string out;
    for (; v >= 0x80; v >>= 7)
        out += static_cast<char>(v | 0x80);
    return out + static_cast<char>(v);
}
std::string Field(int field, const std::string& bytes) {
    return Varint(static_cast<std::uint64_t>(field) << 3 | 2) + Varint(bytes.size()) + bytes;
}
std::string Number(int field, std::uint64_t v) {
    return Varint(static_cast<std::uint64_t>(field) << 3) + Varint(v);
}

// A graph of one float constant of the given shape holding `values` floats.
std::string ConstGraph(std::vector<std::uint64_t> dims, size_t values) {
    std::string shape;
    for (std::uint64_t d : dims)
        shape += Field(2, Number(1, d));
    const std::string tensor =
        Number(1, 1) + Field(2, shape) + Field(4, std::string(values * 4, '\0'));
    const std::string attr = Field(1, "value") + Field(2, Field(8, tensor));
    return Field(1, Field(1, "c") + Field(2, "Const") + Field(5, attr));
}

// The reader refuses what a protobuf cannot be, and lengths and counts that run past the bytes.
TEST(GraphDefReader, RefusesBrokenMessages) {
    const std::string cases[] = {
        std::string("\x0a\x05\x0a\x01n", 5),        // a node cut inside
        std::string("\x0a\xff\xff\xff\xff\x0f", 6), // a length past the end
        std::string("\x0b", 1),                     // a group
        Field(1, ""),                               // no name, no op
        std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12), // varint too long
        ConstGraph({2, 3}, 5),                                               // values short
        ConstGraph({std::uint64_t{1} << 30, std::uint64_t{1} << 30}, 1),     // 2^60 declared
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(ReadGraphDef(bytes).has_value()) << cv::format("%zu bytes", bytes.size());
    const auto constant = ReadGraphDef(ConstGraph({2, 3}, 6));
    ASSERT_TRUE(constant.has_value());
    ASSERT_EQ(constant->size(), 1u);
    EXPECT_EQ(constant->front().attrs.at("value").tensor.floats.size(), 6u);
    EXPECT_TRUE(ReadGraphDef(ReadBytes(Bundled("EDSR_x4.pb"))).has_value());
}

} // namespace
