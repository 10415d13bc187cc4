#pragma once

#include <QObject>

// Declared apart from its cases: moc 6.4 misreads the raw JSON strings they are full of.
class QueueDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void textForm_data();
    void textForm();
    void documents_data();
    void documents();
    void version_data();
    void version();
    void optionalMembers_data();
    void optionalMembers();
    void badDocuments_data();
    void badDocuments();
    void invalidUtf8LabelledJson_data();
    void invalidUtf8LabelledJson();
    void invalidUtf8Otherwise_data();
    void invalidUtf8Otherwise();
    void nestingUpToTheLimitIsKept();
    void nestingPastTheLimit_data();
    void nestingPastTheLimit();
    void fiftyMegabyteBody();
    void shownEntries_data();
    void shownEntries();
};
