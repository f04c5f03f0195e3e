#pragma once

#include "platform/image_picker/mk_image_picker.h"

// An image picker for tests: answers the scripted photo (none: cancelled) or raises as a
// platform without a camera does.
class MkFakeImagePicker : public MkImagePicker
{
public:
    std::optional<MkPickedImage> answer;
    bool fails = false;
    int calls = 0;

    QCoro::Task<std::optional<MkPickedImage>> pickImageFromCamera() override;
};
