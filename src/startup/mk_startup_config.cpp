/*
 * Converts the start-up configuration between its value type and its JSON document. Reading checks
 * the schema version before it looks at the other fields, so a document of another format is
 * reported as unsupported and not as malformed. Writing stamps the current version.
 */
#include "startup/mk_startup_config.h"

#include "foundation/mk_exceptions.h"
#include "persistence/mk_storage_format_versions.h"

#include <limits>

MkStartupConfig::MkStartupConfig(qint64 onboardingVersion, MkAppThemeMode themeMode)
    : m_onboardingVersion(onboardingVersion), m_themeMode(themeMode)
{
}

MkStartupConfig MkStartupConfig::copyWith(std::optional<qint64> onboardingVersion,
                                          std::optional<MkAppThemeMode> themeMode) const
{
    // An argument left out keeps the present value, so changing one field cannot reset the other.
    return MkStartupConfig(onboardingVersion.value_or(m_onboardingVersion),
                           themeMode.value_or(m_themeMode));
}

MkJson MkStartupConfig::toJson() const
{
    MkJson object = MkJson::object();
    object["schemaVersion"] =
        MkStorageFormatVersions::lookup(MkStorageFormat::startupConfig).current;
    object["onboardingVersion"] = m_onboardingVersion;
    object["themeMode"] = toCode(m_themeMode).toStdString();
    return object;
}

void mkValidateStartupConfigSchemaVersion(const MkJson &object)
{
    const MkStorageFormatVersion supported =
        MkStorageFormatVersions::lookup(MkStorageFormat::startupConfig);
    qint64 version = supported.assumedWhenMissing;
    const auto found = object.find("schemaVersion");
    if (found != object.end() && !found->is_null()) {
        // True for signed and unsigned integers alike, which is why the unsigned case is told
        // apart below. A JSON 1.0 is a floating-point number and is refused like the text "1".
        if (!found->is_number_integer()) {
            throw MkFormatException(
                QStringLiteral("Startup config schemaVersion must be an integer"));
        }
        // A version beyond what qint64 holds is out of range all the same.
        version = found->is_number_unsigned()
                          && found->get<quint64>() > quint64(std::numeric_limits<qint64>::max())
                      ? std::numeric_limits<qint64>::max()
                      : found->get<qint64>();
    }
    if (!supported.supports(version)) {
        throw MkUnsupportedStorageFormatVersionException(MkStorageFormat::startupConfig, version);
    }
}

MkStartupConfig MkStartupConfig::fromJson(const MkJson &object)
{
    mkValidateStartupConfigSchemaVersion(object);
    const std::optional<qint64> onboardingVersion = mkJsonInteger(object, "onboardingVersion");
    // Unlike the theme, this field has no fallback: an empty result and a negative number both
    // fail, while 0 is valid.
    if (!onboardingVersion || *onboardingVersion < 0) {
        throw MkFormatException(QStringLiteral("Invalid onboardingVersion"));
    }
    // Stays in place when the theme is missing or null, neither of which is an error.
    MkAppThemeMode themeMode = MkAppThemeMode::system;
    const auto theme = object.find("themeMode");
    if (theme != object.end() && !theme->is_null()) {
        if (!theme->is_string()) {
            throw MkFormatException(QStringLiteral("Startup config themeMode must be a text"));
        }
        themeMode = fromCode(QString::fromStdString(theme->get<std::string>()),
                             MkAppThemeMode::system);
    }
    return MkStartupConfig(*onboardingVersion, themeMode);
}
