// vastelle-model-check: tries model files for the program that started it, each in a child
// process, so that a file that crashes OpenCV kills only that child. Not for users.
#include "upscale/model_check.h"

int main() {
    return ServeModelChecks(0, 1);
}
