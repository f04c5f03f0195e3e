#include "platform/image_picker/mk_fake_image_picker.h"

#include "platform/mk_platform_exception.h"

QCoro::Task<std::optional<MkPickedImage>> MkFakeImagePicker::pickImageFromCamera()
{
    ++calls;
    if (fails) {
        throw MkPlatformException(QStringLiteral("no_available_camera"),
                                  QStringLiteral("No camera is available"));
    }
    // A copy: returning the member itself would move it out.
    const std::optional<MkPickedImage> picked = answer;
    co_return picked;
}
