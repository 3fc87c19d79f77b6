/*
 * Picks what runs a model file: the oneDNN engine when it is allowed and accepts the file,
 * otherwise OpenCV's dnn module. For OpenCV it first registers a layer that rearranges channels
 * into a larger picture, since the importer must find that layer while it reads the file. OpenCV
 * then asks the layer for its output shape before running it, and both steps derive the block size
 * from the same rule, so they agree.
 */
#include "upscale/network_engine.h"

#include "upscale/onednn_engine.h"
#include "upscale/pixel_shuffle.h"

#include <cmath>
#include <mutex>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

namespace {

// TensorFlow's DepthToSpace (pixel_shuffle.h, sub-pixel-first order), which published
// super-resolution files end with and OpenCV's importer does not know.
class DepthToSpaceLayer : public cv::dnn::Layer {
public:
    explicit DepthToSpaceLayer(const cv::dnn::LayerParams& params)
        : Layer(params), m_block(params.get<int>("block_size", 0)) {}

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<DepthToSpaceLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4);
        const int block = BlockFor(inputs[0][1]);
        // With block 2, a 1 x 12 x 8 x 8 input becomes 1 x 3 x 16 x 16, the same number of values.
        outputs.assign(1, cv::dnn::MatShape{inputs[0][0], inputs[0][1] / (block * block),
                                            inputs[0][2] * block, inputs[0][3] * block});
        // False tells OpenCV that the layer cannot work in place: values move to other positions,
        // so input and output need separate memory.
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        const cv::Mat& in = inputs[0];
        cv::Mat& out = outputs[0];
        CV_Assert(in.type() == CV_32F && out.type() == CV_32F);
        const int block = BlockFor(in.size[1]);
        const ShuffleShape shape{out.size[1], block, in.size[2], in.size[3]};
        // Values per image; the shuffle keeps their number, so one stride serves both input and
        // output.
        const size_t image = in.total() / static_cast<size_t>(in.size[0]);
        for (int n = 0; n < in.size[0]; ++n)
            PixelShuffle(in.ptr<float>() + n * image, out.ptr<float>() + n * image, shape,
                         ShuffleOrder::SubpixelFirst, false);
    }

private:
    // The file's block size; files without one end in one channel (Y) or three (BGR).
    int BlockFor(int inputChannels) const {
        if (m_block > 0)
            return m_block;
        // 12 channels count as three colours of 4, giving block 2; 9 could be either and is taken
        // as one channel with block 3.
        const int perChannel =
            inputChannels % 3 == 0 && inputChannels != 9 ? inputChannels / 3 : inputChannels;
        const int block = static_cast<int>(std::lround(std::sqrt(perChannel)));
        // Refuses counts the rounded root does not divide: 8 channels round to block 3, and 9 does
        // not go into 8.
        CV_Assert(block >= 1 && block * block * (inputChannels / (block * block)) == inputChannels);
        return block;
    }

    int m_block;
};

// OpenCV's layer registry is shared by the whole process, so engines opened on several threads
// must register only once between them.
void RegisterOwnLayers() {
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer("DepthToSpace", DepthToSpaceLayer::create);
    });
}

class OpenCvEngine : public NetworkEngine {
public:
    explicit OpenCvEngine(const std::string& path) : m_net(ReadNet(path)) {}

    cv::Mat Forward(const cv::Mat& blob) override {
        // The input is stored in the network itself, so one engine must not serve two threads at
        // once.
        m_net.setInput(blob);
        return m_net.forward();
    }

    const char* Name() const override { return "OpenCV"; }

private:
    static cv::dnn::Net ReadNet(const std::string& path) {
        // Has to precede the read, which m_net's initializer starts through this function.
        RegisterOwnLayers();
        return cv::dnn::readNetFromTensorflow(path);
    }

    cv::dnn::Net m_net;
};

} // namespace

std::unique_ptr<NetworkEngine> OpenNetworkEngine(const std::string& path, EngineChoice choice,
                                                 int threads) {
    if (choice == EngineChoice::Fastest) {
        // A null engine is no error here: the file falls through to OpenCV, whose exceptions reach
        // the caller.
        if (auto engine = OpenOneDnnEngine(path, threads > 0 ? threads : cv::getNumThreads()))
            return engine;
    }
    return std::make_unique<OpenCvEngine>(path);
}
