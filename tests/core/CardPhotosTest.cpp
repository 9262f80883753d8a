/*
 * Checks how a card's picture is chosen between a shipped file, a cached download and a server,
 * using local test servers and a temporary folder. A request returns at once with the best picture
 * at hand and may start a download, whose bytes must match the wanted hash and be a picture before
 * they are stored under that hash. The stored signal then counts up, and the next request finds
 * the cached file. Downloads finish on the main queue, so the tests must turn its loop before they
 * look at results.
 */
#include "core/CardPhotos.hpp"

#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "../support/TestPictures.hpp"
#include "../support/TestServer.hpp"
#include "platform/Crypto.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

namespace {

class CardPhotosTest : public ::testing::Test {
protected:
    void SetUp() override {
        photos.dir = dir / "images";
        photos.shippedDir = dir / "cards";
        photos.downloadTimeout = 30;
        test::writeFile(photos.shippedDir + "/blog.jpg", shipped);
        photos.changed.connect([this] { ++stored; });
    }
    // Turns the loop until every request the servers saw has been answered and handled.
    void settle() {
        // The condition is never true, so this runs for the full 0.3 s. Tests that expect nothing
        // to happen need it, because a request started by mistake would arrive only while the loop
        // turns.
        MainQueue::runUntil([] { return false; }, 0.3);
    }

    // Declared before photos, so the folder is destroyed after the object that uses it.
    test::TempDir dir;
    CardPhotos photos;
    // The two pictures differ in colour and so in bytes, which tells the tests which of them was
    // returned.
    std::string shipped = test::makePicture(0x112233);
    std::string remote = test::makePicture(0xAA0000);
    // Must stay below remote: members are initialised in order of declaration, and this reads it.
    std::string sha = Crypto::sha256Hex(remote);
    int stored = 0;
};

}  // namespace

TEST(CardPhotosHash, IsHash) {
    std::string h(64, 'a');
    EXPECT_TRUE(CardPhotos::isHash(h));
    EXPECT_FALSE(CardPhotos::isHash(std::string(64, 'A')));
    EXPECT_FALSE(CardPhotos::isHash(std::string(63, 'a')));
    // The length is right, 64, so only the letter g outside the hex digits can be the reason.
    EXPECT_FALSE(CardPhotos::isHash(std::string(63, 'a') + "g"));
}

TEST_F(CardPhotosTest, DownloadsAVerifiedPictureOnceAndThenServesItFromTheCache) {
    test::TestServer server;
    server.route("/api/catalog/images/" + sha + ".jpg", {200, remote, "image/jpeg"});
    // A base ending in the catalog endpoint gives the same picture address.
    photos.bases = {server.base() + "/api/catalog"};

    auto first = photos.image("blog", sha);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, shipped) << "the shipped picture while the download runs";
    photos.image("blog", sha);  // asked again while the download runs
    ASSERT_TRUE(MainQueue::runUntil([&] { return stored == 1; }, 30));
    // Both requests came before the download ended, and they shared a single server call.
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(test::readFile(photos.dir + "/" + sha + ".jpg"), remote);

    auto cached = photos.image("blog", sha);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->bytes, remote);
    settle();
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(CardPhotosTest, UpperCaseHashIsNoHash) {
    test::TestServer server;
    photos.bases = {server.base()};
    std::string upper = sha;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    auto picture = photos.image("blog", upper);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bytes, shipped);
    settle();
    EXPECT_TRUE(server.seen().empty());
    EXPECT_FALSE(photos.image("missing", upper));
    // From the shipped folder this path leads back to the existing blog.jpg, so the refusal comes
    // from the form of the id and not from a missing file.
    EXPECT_FALSE(photos.image("../cards/blog", upper)) << "an id is one plain name";
}

TEST_F(CardPhotosTest, ACachedFileThatNoLongerMatchesIsNotShown) {
    test::TestServer server;
    server.route("/api/catalog/images/" + sha + ".jpg", {200, remote, "image/jpeg"});
    photos.bases = {server.base()};
    // A valid picture under the right file name but with other contents: only hashing the file
    // again when it is read can notice it.
    test::writeFile(photos.dir + "/" + sha + ".jpg", test::makePicture(0x00FF00));
    auto picture = photos.image("blog", sha);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bytes, shipped);
    ASSERT_TRUE(MainQueue::runUntil([&] { return stored == 1; }, 30));
    EXPECT_EQ(photos.image("blog", sha)->bytes, remote);
}

TEST_F(CardPhotosTest, WrongBytesAreNeverStoredAndTheNextBaseIsAsked) {
    test::TestServer wrongHash, notPicture, good;
    std::string path = "/api/catalog/images/" + sha + ".jpg";
    wrongHash.route(path, {200, test::makePicture(0x0000FF), "image/jpeg"});  // a real JPEG, another hash
    notPicture.route(path, {500, "no"});
    good.route(path, {200, remote, "image/jpeg"});
    // The bases are asked in this order. The first gives a wrong hash and the second an error, so
    // the one stored signal must come from the third.
    photos.bases = {wrongHash.base(), notPicture.base(), good.base()};
    photos.image("blog", sha);
    ASSERT_TRUE(MainQueue::runUntil([&] { return stored == 1; }, 30));
    EXPECT_EQ(wrongHash.seen().size(), 1u);
    EXPECT_EQ(notPicture.seen().size(), 1u);
    EXPECT_EQ(test::readFile(photos.dir + "/" + sha + ".jpg"), remote);
}

TEST_F(CardPhotosTest, BytesMatchingTheHashButNoPictureAreNotStored) {
    test::TestServer server;
    std::string text = "plain text, not a picture";
    // The hash is correct for the text, so only the check for a picture is left to refuse it.
    std::string textSha = Crypto::sha256Hex(text);
    server.route("/api/catalog/images/" + textSha + ".jpg", {200, text, "image/jpeg"});
    photos.bases = {server.base()};
    photos.image("blog", textSha);
    // No stored signal will come to wait for, so the test waits for the request and then gives the
    // answer time to be handled.
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.seen().size() == 1; }, 30));
    settle();
    EXPECT_EQ(stored, 0);
    EXPECT_FALSE(std::filesystem::exists(photos.dir + "/" + textSha + ".jpg"));
}

TEST_F(CardPhotosTest, AHashThatFailedEverywhereWaitsTenMinutes) {
    // Lets the test pass ten minutes by moving the clock forward.
    MainQueue::useVirtualClock();
    test::TestServer server;
    server.route("/api/catalog/images/" + sha + ".jpg", {404, ""});
    photos.bases = {server.base(), "not a url"};
    photos.image("blog", sha);
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.seen().size() == 1; }, 30));
    // The failure has to be recorded before the clock moves, since the waiting time counts from
    // it.
    settle();
    // Exactly 600 s later the hash is still blocked; one more second, 601, lets it through.
    MainQueue::advance(CardPhotos::retryAfterSeconds);
    photos.image("blog", sha);
    settle();
    EXPECT_EQ(server.seen().size(), 1u) << "within 600 s nothing starts";
    MainQueue::advance(1);
    photos.image("blog", sha);
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.seen().size() == 2; }, 30));
    // The clock is shared by the whole process, so later tests need the real one back.
    MainQueue::useRealClock();
}
