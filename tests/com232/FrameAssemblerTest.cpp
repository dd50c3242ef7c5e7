// Frame reassembly: byte streams of good frames, garbage, bad CRCs, oversize announcements and
// spliced frames, fed in every kind of split, must give the same frames.
#include "com232/FrameAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace com232;
using Bytes = std::vector<std::uint8_t>;

// `length` payload bytes that hold no sync byte, different for every seed.
Bytes Payload(int length, int seed) {
    Bytes p(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        // The cast keeps the low 8 bits. Seed 1 starts 12, 49, 86 and seed 2 starts with 23, so
        // the first byte is enough to tell the payloads of these tests apart.
        auto b = static_cast<std::uint8_t>(i * 37 + seed * 11 + 1);
        // A byte that happens to equal kSync is raised by one, so a header start appears inside a
        // payload only where a test puts it.
        p[static_cast<std::size_t>(i)] = b == kSync ? std::uint8_t(b + 1) : b;
    }
    return p;
}

// Builds the 8 header bytes: sync, order, two argument bytes left at 0, the length with its low
// byte first (48 gives 0x30, 0x00), the payload CRC and the header CRC. The payload CRC comes from
// the caller, so a header can announce a payload that does not follow or does not fit.
Bytes Header(std::uint8_t order, std::uint16_t length, std::uint8_t payloadCrc) {
    Bytes h = {kSync, order, 0, 0, std::uint8_t(length & 0xFF), std::uint8_t(length >> 8), payloadCrc, 0};
    // Filled in last because it covers the seven bytes before it, the payload CRC among them.
    h[7] = crc8Update(h.data(), 0, 7, crc8Table.data());
    return h;
}

std::uint8_t Crc(const Bytes& payload) {
    return crc8Update(payload.data(), 0, static_cast<int>(payload.size()), crc8Table.data());
}

// A complete frame with both CRCs right: 8 header bytes and the payload, so 48 payload bytes make
// 56.
Bytes Frame(std::uint8_t order, const Bytes& payload) {
    Bytes f = Header(order, static_cast<std::uint16_t>(payload.size()), Crc(payload));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Turns a frame into text, so that expected and received frames compare as strings and a failure
// is readable. Payload(48, 1) sent with order 8 gives "frame 8/48 from 12"; an empty payload has
// no first byte to read and gives "frame 30/0".
std::string FrameName(const FrameHeader& h, const Bytes& payload) {
    return "frame " + std::to_string(h.order) + "/" + std::to_string(payload.size()) +
           (payload.empty() ? "" : " from " + std::to_string(payload[0]));
}
std::string FrameName(std::uint8_t order, const Bytes& payload) {
    return FrameName(FrameHeader{order, 0, std::uint16_t(payload.size()), 0}, payload);
}

// What one run of Assemble saw: the events in the order they came, and the counts summed over the
// steps.
struct Outcome {
    std::vector<std::string> events;
    int skipped = 0;
    int badHeaders = 0;
    int left = 0; // bytes still held at the end
};

// Feeds `stream` in pieces of `split` bytes (0: all at once), taking every step after each piece;
// bytes that do not fit are fed again once steps have made room.
Outcome Assemble(const Bytes& stream, std::size_t split, bool streamGoesOn) {
    FrameAssembler a;
    Outcome out;
    std::size_t at = 0;
    // The limit lets a run end even if the assembler stops taking bytes without offering a step;
    // the check after the loop then reports the bytes not taken in.
    for (int guard = 0; guard < 100000; ++guard) {
        // Cut down to what is left of the stream. Once everything is fed the piece is empty, and
        // the round only asks for further steps.
        const std::size_t piece = std::min(split == 0 ? stream.size() : split, stream.size() - at);
        // Moves on by what feed accepted, not by what was offered, so bytes refused by a full
        // buffer are offered again in the next round.
        at += static_cast<std::size_t>(a.feed(std::span(stream).subspan(at, piece)));
        EXPECT_LE(a.count(), FrameAssembler::kCapacity);
        bool stepped = false;
        for (;;) {
            FrameAssembler::Step step = a.next(streamGoesOn);
            // Added before the NeedMore check, so that counts carried by a step without an event
            // are not lost.
            out.skipped += step.counts.skipped;
            out.badHeaders += step.counts.badHeaders;
            if (step.kind == FrameAssembler::Step::NeedMore) break;
            stepped = true;
            switch (step.kind) {
            case FrameAssembler::Step::Frame:
                out.events.push_back(FrameName(step.header, step.payload));
                break;
            case FrameAssembler::Step::TooLong:
                out.events.push_back("too long");
                break;
            case FrameAssembler::Step::BadPayload:
                out.events.push_back("bad payload");
                break;
            case FrameAssembler::Step::Spliced:
                out.events.push_back("spliced");
                break;
            case FrameAssembler::Step::NeedMore:
                break;
            }
        }
        // Being fully fed is not enough to stop: a round that took steps is followed by another,
        // and the run ends at the first round without one.
        if (at == stream.size() && !stepped) break;
    }
    EXPECT_EQ(at, stream.size()) << "every byte was taken in";
    out.left = a.count();
    return out;
}

TEST(FrameAssembler, StreamsGiveTheSameFramesInEverySplit) {
    const Bytes p1 = Payload(48, 1), p2 = Payload(48, 2), p3 = Payload(20, 3);
    const Bytes f1 = Frame(8, p1), f2 = Frame(8, p2);

    Bytes badPayload = f1;
    // Index 20 is payload byte 12, behind the 8 header bytes. The header CRC still holds, and only
    // the payload check can fail.
    badPayload[20] ^= 0x01;
    Bytes badHeader = Header(8, 48, Crc(p1));
    badHeader[7] ^= 0x01;
    // 8 header bytes and 22 of the 48 payload bytes. The missing 26 are taken from the frame that
    // follows, so the payload CRC fails and that frame has to be found again inside the bytes
    // already held.
    Bytes cutShort(f1.begin(), f1.begin() + 30); // its sender stopped; the next frame follows

    // A frame cut off after 20 payload bytes whose payload CRC holds, by chance, over the 28 bytes
    // of the next frame that completed it; the rest of that next frame follows.
    Bytes spliceBody(p1.begin(), p1.begin() + 20);
    spliceBody.insert(spliceBody.end(), f2.begin(), f2.begin() + 28);
    // The CRC is that of the mixed 20 + 28 bytes, but only the first 20 are sent here. The f2 that
    // the case puts behind them supplies the other 28, so the payload CRC holds although the
    // payload is part of another frame.
    const Bytes spliced = Cat({Header(8, 48, Crc(spliceBody)), Bytes(p1.begin(), p1.begin() + 20)});
    // Cut right after its header, or after one or two payload bytes: the next frame's header is the
    // first, second or third byte of the payload, where a scan that starts late would miss it.
    auto cutAfter = [&](std::size_t cut) {
        // With cut = 1 the body is one byte of p1 and 47 bytes of f2, which puts the header of f2
        // at payload index 1. Only the header and the cut bytes are returned; the case has to
        // append f2 itself.
        Bytes body(p1.begin(), p1.begin() + std::ptrdiff_t(cut));
        body.insert(body.end(), f2.begin(), f2.begin() + std::ptrdiff_t(48 - cut));
        return Cat({Header(8, 48, Crc(body)), Bytes(p1.begin(), p1.begin() + std::ptrdiff_t(cut))});
    };

    // A payload with a good header inside it.
    Bytes withHeader = Payload(48, 4);
    // A complete header announcing no payload, so it would pass for an 8-byte frame of its own. It
    // is copied in before Frame computes the payload CRC, and the outer frame therefore stays
    // correct.
    const Bytes inner = Header(30, 0, kCrcStart);
    std::copy(inner.begin(), inner.end(), withHeader.begin() + 10);
    Bytes fullWithHeader = Payload(kMaxPayload, 5);
    std::copy(inner.begin(), inner.end(), fullWithHeader.begin() + 100);

    Bytes garbage1500(1500);
    // The values run from 0 to 0x4F, below the sync byte 0x55, so none of these bytes can start a
    // header. 1500 of them are more than the buffer holds, and they must be passed over before the
    // frame fits.
    for (std::size_t i = 0; i < garbage1500.size(); ++i)
        garbage1500[i] = std::uint8_t(i % 0x50);

    // A stream and what must come out of it. In the second case, "abc" and the three stray bytes
    // make 6 skipped, and the stray kSync starts one header that fails its CRC. Bytes of a frame
    // reported as bad, spliced or too long do not count as skipped, hence the zeros there. Where
    // left is 56, a whole frame of 8 + 48 bytes is still held, waiting for the byte that decides.
    struct Case {
        const char* name;
        Bytes stream;
        bool streamGoesOn;
        std::vector<std::string> events;
        int skipped, badHeaders, left;
    } cases[] = {
        {"frames back to back",
         Cat({f1, Frame(30, {}), f2}),
         true,
         {FrameName(8, p1), FrameName(30, {}), FrameName(8, p2)},
         0,
         0,
         0},
        {"garbage before and between frames",
         Cat({Text("abc"), f1, Bytes{kSync, 1, 2}, f2}),
         true,
         {FrameName(8, p1), FrameName(8, p2)},
         6,
         1,
         0},
        {"a bad header CRC is passed over", Cat({badHeader, f2}), true, {FrameName(8, p2)}, 8, 1, 0},
        {"a bad payload CRC costs only its frame",
         Cat({badPayload, f2}),
         true,
         {"bad payload", FrameName(8, p2)},
         0,
         0,
         0},
        {"the next frame begins inside one cut short",
         Cat({cutShort, f2}),
         true,
         {"bad payload", FrameName(8, p2)},
         0,
         0,
         0},
        {"more payload announced than fits",
         Cat({Header(8, kMaxPayload + 1, 0), f2}),
         true,
         {"too long", FrameName(8, p2)},
         0,
         0,
         0},
        {"the largest payload fits",
         Frame(9, Payload(kMaxPayload, 6)),
         true,
         {FrameName(9, Payload(kMaxPayload, 6))},
         0,
         0,
         0},
        {"a spliced frame gives way to the frame that completed it",
         Cat({spliced, f2}),
         true,
         {"spliced", FrameName(8, p2)},
         0,
         0,
         0},
        {"a frame cut right after its header, completed by the next frame",
         Cat({cutAfter(0), f2}),
         true,
         {"spliced", FrameName(8, p2)},
         0,
         0,
         0},
        {"a frame cut after 1 payload byte, completed by the next frame",
         Cat({cutAfter(1), f2}),
         true,
         {"spliced", FrameName(8, p2)},
         0,
         0,
         0},
        {"a frame cut after 2 payload bytes, completed by the next frame",
         Cat({cutAfter(2), f2}),
         true,
         {"spliced", FrameName(8, p2)},
         0,
         0,
         0},
        {"a header inside a payload: a stream waits for the next byte",
         Frame(8, withHeader),
         true,
         {},
         0,
         0,
         56},
        {"a header inside a payload: the next byte decides",
         Cat({Frame(8, withHeader), Frame(8, p3)}),
         true,
         {FrameName(8, withHeader), FrameName(8, p3)},
         0,
         0,
         0},
        {"a header inside a payload: a lone reply is taken at once",
         Frame(8, withHeader),
         false,
         {FrameName(8, withHeader)},
         0,
         0,
         0},
        {"a header inside a payload that fills the buffer: no byte can come, it is taken",
         Frame(8, fullWithHeader),
         true,
         {FrameName(8, fullWithHeader)},
         0,
         0,
         0},
        {"more garbage than the buffer holds, then a frame",
         Cat({garbage1500, f1}),
         true,
         {FrameName(8, p1)},
         1500,
         0,
         0},
        {"a frame not yet complete stays held", Bytes(f1.begin(), f1.begin() + 40), true, {}, 0, 0, 40},
    };
    for (const Case& c : cases) {
        // 7, 8 and 9 lie around the header size, 57 is one more than a 56-byte frame, and 0 offers
        // the whole stream at once. The expected results do not depend on the split.
        for (std::size_t split : {0u, 1u, 2u, 7u, 8u, 9u, 57u, 300u}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(split));
            const Outcome o = Assemble(c.stream, split, c.streamGoesOn);
            EXPECT_EQ(o.events, c.events);
            EXPECT_EQ(o.skipped, c.skipped);
            EXPECT_EQ(o.badHeaders, c.badHeaders);
            EXPECT_EQ(o.left, c.left);
        }
    }
}

TEST(FrameAssembler, FeedTakesOnlyWhatFitsAndDropKeepsTheRestInOrder) {
    FrameAssembler a;
    const Bytes many = Payload(1100, 7);
    // 1100 bytes are offered and 1024 taken; feed returns that number, and the rest remains with
    // the caller.
    EXPECT_EQ(a.feed(many), FrameAssembler::kCapacity);
    EXPECT_TRUE(a.full());
    EXPECT_EQ(a.feed(many), 0);
    a.drop(1000);
    EXPECT_EQ(a.count(), 24);
    // After 1000 of the 1024 bytes are dropped, the 24 left are bytes 1000 to 1023 of the input,
    // moved to the front.
    EXPECT_TRUE(std::equal(a.data(), a.data() + 24, many.begin() + 1000));
    EXPECT_EQ(a[24], 0) << "the place the bytes left is zeroed";
    // Dropping more than is held empties the buffer, and the count does not go below 0.
    a.drop(100); // more than held
    EXPECT_EQ(a.count(), 0);
}

} // namespace
