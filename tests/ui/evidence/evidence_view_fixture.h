#pragma once

// The evidence screens over a real evidence store (a real SQLCipher file, sealed files in a
// temporary folder), a page stack in a chosen theme and language, the private folders in a
// temporary directory of the test, and a desktop opener that records what it was given.

#include "evidence/evidence_store_fixture.h"
#include "evidence/photo_builder.h"
#include "l10n/app_localizations.h"
#include "ui/evidence/evidence_viewing.h"
#include "ui/page_stack.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

namespace kelvora::test {

struct RecordingOpener
{
    bool opens = true;
    std::vector<QUrl> opened;
};

class EvidenceViewTest : public EvidenceStoreTest
{
protected:
    EvidenceViewTest()
    {
        QDir().mkpath(tempParent());
        stack->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
        Theme::light().apply(stack.get());
        stack->setFirstPage(new QWidget, QStringLiteral("first"));
        stack->resize(400, 700);
    }

    QString tempParent() const { return home.path() + QStringLiteral("/tmp"); }

    EvidenceViewing viewing()
    {
        std::shared_ptr<RecordingOpener> desktop = opener;
        return { &store, TempFolders(tempParent()), [desktop](QUrl url) -> QCoro::Task<bool> {
                    return record(desktop, std::move(url));
                } };
    }

    static QCoro::Task<bool> record(std::shared_ptr<RecordingOpener> desktop, QUrl url)
    {
        desktop->opened.push_back(std::move(url));
        co_return desktop->opens;
    }

    static QByteArray jpeg(QSize size = { 800, 600 }) { return photo::encoded(photo::markedPicture(size), "jpeg"); }

    // An item as the task view gives it for a file of the store.
    EvidenceItem itemOf(const std::string &uuid, const std::string &kind, std::string caption = {})
    {
        EvidenceItem item;
        item.evidenceUuid = uuid;
        item.kind = kind;
        item.caption = std::move(caption);
        item.takenAt = "2024-05-01T10:00:00Z";
        item.state = EvidenceState::waiting;
        item.own = true;
        item.hasFile = hasFile(uuid);
        return item;
    }

    // The page stack deletes a replaced first page later but still listens to its end, so a
    // stack destroyed before that would hear of it too late: the old page goes at once here.
    void setPage(QWidget *page)
    {
        stack->setFirstPage(page);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template<typename W> W *find(const QString &key) const { return stack->findChild<W *>(key); }

    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<PageStack> stack = std::make_unique<PageStack>();
};

} // namespace kelvora::test
