// delivery_mark_test.cpp: the delivery mark's text, as written and as read
// back, and the texts that count as no mark.
#include "maintenance/delivery_mark.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns a delivery mark into text, parses it back and compares every field, then gives
// parseDeliveryMark texts that depart from the fixed form and must be refused. The digest both
// tests share is just 64 equal hex digits, the length of a SHA-256 written in hex; no batch is
// hashed.
const std::string kDigest(64, 'a');

TEST(DeliveryMark, TextReadsBackAsWritten) {
  maintenance::DeliveryMark mark;
  mark.when = "2027-01-04 06:00:01";
  mark.batch.length = 658;
  mark.batch.sha256 = kDigest;
  mark.batch.lines = 16;
  mark.failed = 2;
  std::string text = maintenance::deliveryMarkText(mark);
  EXPECT_EQ("delivered 2027-01-04 06:00:01\r\nbatch 658 " + kDigest + "\r\nlines 16\r\nfailed 2\r\n", text);
  maintenance::DeliveryMark read;
  ASSERT_TRUE(maintenance::parseDeliveryMark(text, read));
  EXPECT_EQ(mark.when, read.when);
  EXPECT_EQ(658u, read.batch.length);
  EXPECT_EQ(kDigest, read.batch.sha256);
  EXPECT_EQ(16, read.batch.lines);
  EXPECT_EQ(2, read.failed);
  EXPECT_TRUE(maintenance::markIsOf(read, mark.batch));
  maintenance::BatchBytes other = mark.batch;
  // Digest and line count stay equal, so the length alone, 659 against 658, must keep the mark
  // from matching.
  other.length = 659;
  EXPECT_FALSE(maintenance::markIsOf(read, other));
}

TEST(DeliveryMark, AnythingElseIsNoMark) {
  const std::string good = "delivered 2027-01-04 06:00:01\r\nbatch 658 " + kDigest + "\r\nlines 16\r\nfailed 0\r\n";
  // Among the less obvious rows, the first cut loses only the final LF, the fifth text has a
  // digest of 63 digits, and the last holds the right lines in the wrong order.
  const std::string rows[] = {
      "",
      good.substr(0, good.size() - 1),                                                          // cut short
      good + "x",                                                                               // more after it
      "delivered 2027-01-04 06:00:01\r\nbatch 658 " + kDigest + "\r\nlines 1\r\nfailed 2\r\n",  // more failed than ran
      "delivered 2027-01-04 06:00:01\r\nbatch 658 " + kDigest.substr(1) + "\r\nlines 1\r\nfailed 0\r\n",
      "delivered 2027-01-04 06:00:01\r\nbatch x58 " + kDigest + "\r\nlines 1\r\nfailed 0\r\n",
      "delivered 2027-01-04 06:00:01\nbatch 658 " + kDigest + "\nlines 1\nfailed 0\n",  // LF alone
      "batch 658 " + kDigest + "\r\ndelivered 2027-01-04 06:00:01\r\nlines 1\r\nfailed 0\r\n",
  };
  for (const std::string& text : rows) {
    maintenance::DeliveryMark mark;
    EXPECT_FALSE(maintenance::parseDeliveryMark(text, mark)) << text;
  }
}

}  // namespace
