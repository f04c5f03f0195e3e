// Spell checking through the asset service beside plain Hunspell: checking a 1,000-word
// paragraph with 5 % misspellings (suggestions not read) against a `spell` loop over the same
// words, and building the dictionary through the bridge against the Hunspell constructor on the
// same installed files. Prints microseconds and the ratios, all measured in this run. Both build
// figures include freeing what was built; the bridge's dictionary is built on a worker and freed
// here, as in the application.
#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "foundation/mk_async.h"
#include "platform/app/mk_app_assets.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

double microsecondsPerCall(int calls, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    for (int call = 0; call < calls; ++call) {
        work();
    }
    return static_cast<double>(timer.nsecsElapsed()) / calls / 1000.0;
}

// The machine is shared: the pair is measured alternately several times and each side's best
// round is kept, so a burst of load on one side does not decide the ratio.
std::pair<double, double> bestOfRounds(int rounds, int calls, const std::function<void()> &measured,
                                       const std::function<void()> &baseline)
{
    double bestMeasured = 1e300;
    double bestBaseline = 1e300;
    for (int round = 0; round < rounds; ++round) {
        bestMeasured = std::min(bestMeasured, microsecondsPerCall(calls, measured));
        bestBaseline = std::min(bestBaseline, microsecondsPerCall(calls, baseline));
    }
    return {bestMeasured, bestBaseline};
}

QStringList paragraphWords()
{
    const QStringList correct = QStringLiteral(
        "the notes of a workspace are ordinary files that anyone can read and keep for years "
        "while the editor shows formatted text and reveals the source under the caret")
                                    .split(QLatin1Char(' '));
    const QStringList wrong{"teh", "recieve", "seperate", "occured", "wrold"};
    QStringList words;
    for (int index = 0; index < 1000; ++index) {
        words.append(index % 20 == 7 ? wrong[(index / 20) % wrong.size()]
                                     : correct[index % correct.size()]);
    }
    return words;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QStringLiteral(MK_HUNSPELL_DICTIONARY_DIR);
    const QString affixPath = folder + QStringLiteral("/en_US.aff");
    const QString dictionaryPath = folder + QStringLiteral("/en_US.dic");

    const QStringList words = paragraphWords();
    const QString paragraph = words.join(QLatin1Char(' '));
    std::vector<std::string> encodedWords;
    for (const QString &word : words) {
        encodedWords.push_back(word.toStdString());
    }

    Hunspell plain(affixPath.toLocal8Bit().constData(), dictionaryPath.toLocal8Bit().constData());
    int plainMisspelled = 0;
    const auto plainLoop = [&] {
        plainMisspelled = 0;
        for (const std::string &word : encodedWords) {
            plainMisspelled += plain.spell(word) ? 0 : 1;
        }
    };

    MkNativeSpellCheckBridge bridge;
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setFile(MkAssetSpellCheckService::affixAssetPath(), affixPath);
    assets->setFile(MkAssetSpellCheckService::dictionaryAssetPath(), dictionaryPath);
    MkAssetSpellCheckService service(nullptr, assets, bridge);
    mkWaitFor(service.initialize());
    qsizetype serviceMisspelled = 0;
    const auto [check, loop] = bestOfRounds(
        7, 30, [&] { serviceMisspelled = service.check(paragraph).size(); }, plainLoop);

    const auto [dictionary, constructor] = bestOfRounds(
        9, 1,
        [&] { (void)mkWaitFor(bridge.createSpellCheckDictionary(affixPath, dictionaryPath)); },
        [&] {
            Hunspell built(affixPath.toLocal8Bit().constData(),
                           dictionaryPath.toLocal8Bit().constData());
        });

    std::printf("misspelled words: service %lld, plain loop %d (of %lld)\n",
                static_cast<long long>(serviceMisspelled), plainMisspelled,
                static_cast<long long>(words.size()));
    std::printf("check 1,000 words:   service %10.1f us   Hunspell spell loop %10.1f us   "
                "ratio %.2f (goal <= 1.3)\n",
                check, loop, check / loop);
    std::printf("build dictionary:    bridge %10.1f us   Hunspell constructor %10.1f us   "
                "ratio %.2f (goal <= 1.2)\n",
                dictionary, constructor, dictionary / constructor);
    const bool met = check / loop <= 1.3 && dictionary / constructor <= 1.2;
    std::printf("%s\n", met ? "all goals met" : "some goals missed");
    return met ? 0 : 1;
}
