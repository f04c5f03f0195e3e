/*
 * Answers whether animations run for a widget and derives durations, styles and snack bar
 * behaviour from that answer. The widget's view context decides first, and the platform's setting
 * is used when there is none. Showing a snack bar also compares the current flag with the one
 * remembered for that messenger, so the shared map must be read before it is updated.
 */
#include "ui/appearance/mk_motion.h"

#include "ui/appearance/mk_platform_appearance.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/mk_view_context.h"

#include <QHash>

namespace {

constexpr std::chrono::milliseconds kSnackBarAnimation{250};

// The flag with which each messenger last showed a bar. Entries go with their messenger, so
// the map never keeps one alive nor mistakes a new messenger at a reused address for it.
QHash<const MkSnackBarMessenger *, bool> &rememberedFlags()
{
    static QHash<const MkSnackBarMessenger *, bool> flags;
    return flags;
}

void remember(MkSnackBarMessenger &messenger, bool animationsEnabled)
{
    QHash<const MkSnackBarMessenger *, bool> &flags = rememberedFlags();
    // The entry stays until the messenger is destroyed, so its absence means that the cleanup is
    // not connected yet. This keeps it to one connection per messenger. The captured address
    // serves only as a key and is never dereferenced.
    if (!flags.contains(&messenger)) {
        const MkSnackBarMessenger *key = &messenger;
        QObject::connect(&messenger, &QObject::destroyed, [key] { rememberedFlags().remove(key); });
    }
    flags.insert(&messenger, animationsEnabled);
}

} // namespace

bool MkMotion::animationsEnabledOf(const QWidget *widget)
{
    return animationsEnabledOf(widget, MkPlatformAppearance::system());
}

// A view context wins even when it disagrees with the platform, so `platform` matters only for
// widgets outside a view tree.
bool MkMotion::animationsEnabledOf(const QWidget *widget, const MkPlatformAppearance &platform)
{
    if (const MkViewContext *context = MkViewContext::of(widget)) {
        return context->animationsEnabled();
    }
    return !platform.disableAnimations();
}

std::chrono::milliseconds MkMotion::durationOf(const QWidget *widget, std::chrono::milliseconds duration)
{
    return animationsEnabledOf(widget) ? duration : std::chrono::milliseconds{0};
}

std::optional<MkAnimationStyle> MkMotion::animationStyleOf(const QWidget *widget)
{
    if (animationsEnabledOf(widget)) {
        return std::nullopt;
    }
    return MkAnimationStyle::noAnimation();
}

MkSnackBarController *MkMotion::showSnackBar(const QWidget *widget, const MkSnackBar &snackBar)
{
    MkViewContext *context = MkViewContext::of(widget);
    // Unlike the queries above, this has no platform fallback: without a context there is no
    // messenger to show the bar on.
    if (context == nullptr) {
        return nullptr;
    }
    MkSnackBarMessenger &messenger = context->snackBarMessenger();
    const bool animationsEnabled = context->animationsEnabled();
    const auto remembered = rememberedFlags().constFind(&messenger);
    // With true remembered and true now, the bar goes to the messenger with nothing cleared. With
    // true remembered and false now, or no entry, the old bars go first.
    if (remembered == rememberedFlags().constEnd() || *remembered != animationsEnabled) {
        messenger.clearSnackBars();
        messenger.removeCurrentSnackBar();
    }
    // Must follow the comparison, which would otherwise see the new flag and never clear.
    // Inserting may also invalidate the iterator `remembered`.
    remember(messenger, animationsEnabled);
    const MkAnimationStyle style = animationsEnabled
        ? MkAnimationStyle{kSnackBarAnimation, kSnackBarAnimation}
        : MkAnimationStyle::noAnimation();
    return messenger.showSnackBar(snackBar, style);
}
