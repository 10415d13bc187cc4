/*
 * Feeds sounds to a pulling reader strictly in turn order. A put files the sound under its turn
 * and trims the backlog; reads drain the current sound with its silence, then take the next turn
 * from the map, pausing at the first one that has not arrived.
 */
#include "sound/clip_stream.h"

#include <algorithm>
#include <cstring>

ClipStream::ClipStream(qint64 gapBytes, qint64 backlogLimitBytes, QObject* parent)
    : QIODevice(parent), _gapBytes(gapBytes), _backlogLimitBytes(backlogLimitBytes)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

int ClipStream::put(Turn turn, QByteArray pcm)
{
    // Turns below _next were already started or passed over, so a late one is ignored.
    if (turn < _next)
        return 0;
    _waiting.insert_or_assign(turn, std::move(pcm));
    const int dropped = dropOverLimit();
    if (bytesAvailable() > 0)
        emit readyRead();
    return dropped;
}

// Empties the lowest turns first until the rest fits, not counting silences. With a limit of 100
// and 60, 50 and 40 bytes waiting, 150 falls to 90 and one sound is dropped.
int ClipStream::dropOverLimit()
{
    qint64 waiting = 0;
    for (const auto& [turn, pcm] : _waiting)
        waiting += pcm.size();
    int dropped = 0;
    for (auto& [turn, pcm] : _waiting) {
        if (waiting <= _backlogLimitBytes)
            break;
        if (pcm.isEmpty())
            continue;
        waiting -= pcm.size();
        pcm.clear();  // its turn still comes, with nothing to play
        ++dropped;
    }
    return dropped;
}

// Moves on to the next sound when its turn has arrived; false when it is still being made.
bool ClipStream::startNext()
{
    for (auto found = _waiting.find(_next); found != _waiting.end(); found = _waiting.find(_next)) {
        QByteArray pcm = std::move(found->second);
        _waiting.erase(found);
        ++_next;
        if (pcm.isEmpty())
            continue;
        _current = std::move(pcm);
        _current.append(_gapBytes, '\0');
        _read = 0;
        return true;
    }
    return false;
}

qint64 ClipStream::bytesAvailable() const
{
    qint64 available = _current.size() - _read;
    // Counts only the unbroken run from _next: with 4 and 6 waiting and _next at 4, turn 6 is left
    // out until 5 arrives.
    for (Turn turn = _next;; ++turn) {
        const auto found = _waiting.find(turn);
        if (found == _waiting.end())
            break;
        if (!found->second.isEmpty())
            available += found->second.size() + _gapBytes;
    }
    return available + QIODevice::bytesAvailable();
}

qint64 ClipStream::readData(char* data, qint64 maxSize)
{
    qint64 copied = 0;
    while (copied < maxSize) {
        if (_read == _current.size()) {
            _current.clear();
            _read = 0;
            if (!startNext())
                break;
        }
        const qint64 part = std::min(maxSize - copied, _current.size() - _read);
        std::memcpy(data + copied, _current.constData() + _read, std::size_t(part));
        copied += part;
        _read += part;
    }
    return copied;
}
