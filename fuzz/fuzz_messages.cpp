// messages.txt: any bytes as the schedule file, read into rows and broadcast; what was read, written back
// the way the schedule editor rewrites the file, reads back the same; rows the editor accepts survive a
// write and a read; and a record added to any file's bytes is read after the rows that were there.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "core/Broadcast.h"
#include "core/MessageStore.h"

namespace {

const QByteArray kPrefix = QByteArrayLiteral("\xFF\xFF\xFF\xFFrcon secret ");
const QByteArray kSayStart = kPrefix + "say \"";

bool hasLineEnd(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

core::MessTable checkAnyFile(const QByteArray& content)
{
    const core::MessTable rows = core::readMessRecords(content);
    FUZZ_CHECK(rows.size() <= content.count('\r') + content.count('\n') + 1);
    for (const core::MessRow& row : rows) {
        FUZZ_CHECK(!hasLineEnd(row.text) && !hasLineEnd(row.interval));
        FUZZ_CHECK(!(row.text.isEmpty() && row.interval.isEmpty()));
    }
    // The editor rewrites the whole file from its list after every change: rows it did not touch must
    // come back as they were read.
    FUZZ_CHECK(core::readMessRecords(core::messFile(rows)) == rows);

    // Every second of a cycle, at most one request a row, each a say of that row's text.
    for (qint16 start : {qint16(1), qint16(60), qint16(3600), qint16(3601)}) {
        qint16 tick = start;
        const QList<QByteArray> requests = core::broadcastTick(tick, rows, true, kPrefix);
        FUZZ_CHECK(requests.size() <= rows.size());
        FUZZ_CHECK(tick == (start > core::kTicksPerCycle ? 2 : start + 1));
        for (const QByteArray& request : requests)
            FUZZ_CHECK(request.startsWith(kSayStart) && request.endsWith('"'));
    }
    return rows;
}

// Rows as the editor lets them in: a text it can store and an interval from its slider.
// `anyFileRows` are the rows read from `anyFile`.
void checkEditorRows(FuzzedDataProvider& fdp, const QByteArray& anyFile, const core::MessTable& anyFileRows)
{
    core::MessTable rows;
    const int count = fdp.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < count; ++i) {
        const QByteArray text = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(120));
        if (!core::storableMessage(text))
            continue;
        rows.append({text, QByteArray::number(fdp.ConsumeIntegralInRange(1, 60))});
    }
    FUZZ_CHECK(core::readMessRecords(core::messFile(rows)) == rows);

    // The add of the editor, onto a file that held anything before: the bytes it writes. The file itself
    // is written and replaced by the same code as every other save, tested on real files; here the bytes
    // alone, so a run is not spent in the file system.
    const core::MessRow added = rows.isEmpty() ? core::MessRow{"added", "1"} : rows.first();
    const core::MessTable after = core::readMessRecords(core::messFileWithRecord(anyFile, added));
    FUZZ_CHECK(after.size() == anyFileRows.size() + 1);
    FUZZ_CHECK(after.first(anyFileRows.size()) == anyFileRows && after.last() == added);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content = fuzzBytes(data, size);
    const core::MessTable rows = checkAnyFile(content);
    FuzzedDataProvider fdp(data, size);
    checkEditorRows(fdp, content, rows);
    return 0;
}
