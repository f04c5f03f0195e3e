/*
 * Supplies the shared picker for a desktop without camera support, where each attempt to take a
 * photo ends in a platform exception.
 */
#include "platform/image_picker/mk_image_picker.h"

#include "platform/mk_platform_exception.h"

namespace {

class MkDesktopImagePicker : public MkImagePicker
{
public:
    QCoro::Task<std::optional<MkPickedImage>> pickImageFromCamera() override
    {
        throw MkPlatformException(QStringLiteral("no_available_camera"),
                                  QStringLiteral("No camera is available on this platform"));
        // Never reached, but a co_return makes this body a coroutine, so the exception is kept in
        // the task and raised when it is awaited, not at the call.
        co_return std::nullopt;
    }
};

} // namespace

MkImagePicker &MkImagePicker::system()
{
    static MkDesktopImagePicker picker;
    return picker;
}
