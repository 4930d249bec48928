#include "core/StatusQuery.h"

#include <QRandomGenerator>

#include <algorithm>

namespace core {
namespace {

const QByteArray kStatusHeader = QByteArrayLiteral("\xFF\xFF\xFF\xFFstatusResponse\n");

// "\key\value\key\value": a backslash before each key and each value. A key without its value gets an empty
// one; the engine never sends that, but a cut datagram may.
QList<QPair<QByteArray, QByteArray>> infoPairs(QByteArrayView text)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    if (text.startsWith('\\'))
        text = text.sliced(1);
    QList<QByteArray> parts = text.toByteArray().split('\\');
    if (text.isEmpty())
        return pairs;
    for (qsizetype i = 0; i < parts.size(); i += 2)
        pairs.append({parts[i], i + 1 < parts.size() ? parts[i + 1] : QByteArray()});
    return pairs;
}

bool readInt(QByteArrayView text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

// `<score> <ping> "<name>"`: the name runs from the first quote to the last one on the line.
bool readPlayer(QByteArrayView line, StatusPlayer* player)
{
    const qsizetype open = line.indexOf('"');
    const qsizetype close = line.lastIndexOf('"');
    if (open < 0 || close <= open)
        return false;
    const QList<QByteArray> numbers = line.first(open).toByteArray().simplified().split(' ');
    if (numbers.size() != 2 || !readInt(numbers[0], &player->score) || !readInt(numbers[1], &player->ping))
        return false;
    player->name = line.sliced(open + 1, close - open - 1).toByteArray();
    return true;
}

} // namespace

QByteArray statusRequest(const QByteArray& challenge)
{
    return QByteArray(4, char(0xFF)) + "getstatus " + challenge;
}

QByteArray newChallenge()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray challenge(16, Qt::Uninitialized);
    for (char& c : challenge)
        c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet) - 1)];
    return challenge;
}

QByteArray ServerStatus::value(const QByteArray& key) const
{
    for (const auto& [name, value] : info)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

int ServerStatus::maxClients() const
{
    int count = 0;
    return readInt(value("sv_maxclients").trimmed(), &count) && count > 0 ? count : 0;
}

int ServerStatus::botCount() const
{
    return int(std::count_if(players.begin(), players.end(), [](const StatusPlayer& p) { return p.isBot(); }));
}

StatusAnswer readStatusAnswer(const QByteArray& datagram, const QByteArray& challenge, ServerStatus* status)
{
    if (!datagram.startsWith(kStatusHeader))
        return StatusAnswer::NotStatus;
    const QByteArrayView body = QByteArrayView(datagram).sliced(kStatusHeader.size());
    const qsizetype infoEnd = body.indexOf('\n');
    ServerStatus read;
    read.info = infoPairs(infoEnd < 0 ? body : body.first(infoEnd));
    // The engine echoes the challenge as the first pair; an empty one would match any query sent without.
    bool echoed = false;
    for (const auto& [key, value] : read.info)
        if (key.compare("challenge", Qt::CaseInsensitive) == 0) {
            echoed = !challenge.isEmpty() && value == challenge;
            break;
        }
    if (!echoed)
        return StatusAnswer::WrongChallenge;

    if (infoEnd >= 0) {
        for (const QByteArray& line : body.sliced(infoEnd + 1).toByteArray().split('\n')) {
            StatusPlayer player;
            if (readPlayer(line, &player))
                read.players.append(player);
        }
    }
    if (status)
        *status = std::move(read);
    return StatusAnswer::Taken;
}

} // namespace core
