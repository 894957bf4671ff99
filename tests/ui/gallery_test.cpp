#include "screens.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/links.h"
#include "ui/markup.h"
#include "ui/page_stack.h"
#include "ui/ready_badge.h"
#include "ui/task_level.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

namespace kelvora {
namespace {

const char *const kMarkup = "# Mooring\n## Before arrival\nCheck the **lines** and the winches.\n"
                            "- Heaving lines <b>ready</b>\n- Fenders\n3. Report to the bridge\n9. Log the time";

QWidget *levelRow(const QStringList &levels)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    for (const QString &level : levels)
        layout->addWidget(new LevelChip(level));
    layout->addStretch();
    return row;
}

std::vector<TaskReady> readyBadges()
{
    return {
        { Readiness::testPassed, "2024-05-01", 7, 10 },
        { Readiness::testPassed, std::nullopt, std::nullopt, std::nullopt, 85 },
        { Readiness::testOpen },
        { Readiness::markedDone, "2024-05-02" },
        { Readiness::notDone },
    };
}

// Every shared element on one page, for a look at the pictures.
PageStack *gallery(const Theme &theme, const QLocale &locale)
{
    auto *stack = new PageStack;
    stack->setLocale(locale);
    theme.apply(stack);
    const AppLocalizations &l10n = lookupAppLocalizations(locale);

    auto *body = new FormBody;
    body->addWidget(new BrandLogo(96));
    auto *title = new PlainLabel(TextPair { QStringLiteral("Praktikapäevik"), QStringLiteral("Record book") }.in(l10n));
    title->setFont(theme.titleLarge.font(title->font()));
    body->addWidget(title);
    body->addWidget(new PlainLabel(QStringLiteral("<b>x</b> · ") + methodLabel(l10n, u"offline_pin")
                                   + QStringLiteral(" · ")
                                   + formatTime(locale, QDateTime(QDate(2024, 3, 14), QTime(23, 59)).toSecsSinceEpoch(),
                                                QDateTime(QDate(2024, 3, 15), QTime(0, 1)).toSecsSinceEpoch())));
    body->addWidget(levelRow({ QStringLiteral("compulsory"), QStringLiteral("recommended"), QStringLiteral("none") }));
    body->addWidget(
        levelRow({ QStringLiteral("second"), QStringLiteral("second_compulsory"), QStringLiteral("tanker") }));
    for (const TaskReady &ready : readyBadges())
        body->addWidget(new ReadyBadge(ready));
    body->addWidget(new MarkupView(QString::fromUtf8(kMarkup)));
    body->addWidget(new BusyButton(TextPair { QStringLiteral("Salvesta"), QStringLiteral("Save") }.in(l10n), [] {}));
    auto *busy = new BusyButton(TextPair { QStringLiteral("Saadan"), QStringLiteral("Sending") }.in(l10n), [] {});
    busy->setBusy(true);
    body->addWidget(busy);
    body->addWidget(new ErrorText(
        TextPair { QStringLiteral("Ei salvestatud – proovi uuesti"), QStringLiteral("Not saved – try again") }.in(
            l10n)));
    stack->setFirstPage(body, QStringLiteral("gallery"));
    stack->resize(400, 900);
    stack->messages()->showMessage(linkMessage(l10n, LinkResult::offline));
    return stack;
}

TEST(Gallery, DrawsEveryElementInBothSchemesAndLanguages)
{
    const struct
    {
        const char *name;
        const Theme *theme;
        QLocale locale;
    } variants[] = {
        { "elements-light-et", &Theme::light(), QLocale(QLocale::Estonian, QLocale::Estonia) },
        { "elements-light-en", &Theme::light(), QLocale(QLocale::English, QLocale::UnitedKingdom) },
        { "elements-dark-et", &Theme::dark(), QLocale(QLocale::Estonian, QLocale::Estonia) },
        { "elements-dark-en", &Theme::dark(), QLocale(QLocale::English, QLocale::UnitedKingdom) },
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        std::unique_ptr<PageStack> page(gallery(*v.theme, v.locale));
        EXPECT_EQ(test::renderScreen(page.get(), QString::fromUtf8(v.name)), QSize(400, 900));
        // The ground is the scheme's surface.
        const QImage picture = page->grab().toImage();
        EXPECT_EQ(picture.pixelColor(2, 2).rgb(), v.theme->colours.surface.rgb());
    }
}

} // namespace
} // namespace kelvora
