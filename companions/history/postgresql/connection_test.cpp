#include "companions/history/postgresql/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companions/history/postgresql/connection_words.h"

namespace tarvex::history {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Kind = DatabaseError::Kind;

std::string RefusalOf(const std::string& address) {
  try {
    const Connection connection(address);
  } catch (const DatabaseError& error) {
    return error.what();
  }
  return "";
}

TEST(Connection, TakesNoPasswordFromTheCommandLine) {
  const auto says = AllOf(HasSubstr("PGPASSFILE"), Not(HasSubstr("hunter2")));
  EXPECT_THAT(RefusalOf("postgresql://user:hunter2@nowhere.invalid/fleet"), says);
  EXPECT_THAT(RefusalOf("postgresql://nowhere.invalid/fleet?password=hunter2"), says);
  EXPECT_THAT(RefusalOf("host=nowhere.invalid password=hunter2"), says);
  EXPECT_THAT(RefusalOf("host=nowhere.invalid sslpassword=hunter2"), says);
}

TEST(Connection, SaysWhatIsWrongWithAnAddress) {
  EXPECT_THAT(RefusalOf("postgresql://[::1/fleet"), HasSubstr("the address cannot be read: "));
  EXPECT_THAT(RefusalOf("colour=red"), HasSubstr("colour"));
}

TEST(Connection, ShowsNoPasswordOfAnAddressThatItCannotRead) {
  for (const char* address :
       {"postgresql://user:hunter2@[::1/fleet", "postgresql://user:%hunter2@host/fleet",
        "postgresql://host/fleet?password=%hunter2", "host=x password='hunter2", "password hunter2",
        "user:hunter2@host/fleet", "passwort hunter2=", "postgresql://user:hunter2",
        "postgresql://user:hunter2/fleet@host"}) {
    const std::string why = RefusalOf(address);
    EXPECT_THAT(why, AllOf(HasSubstr("the address cannot be read"), Not(HasSubstr("hunter2"))));
  }
}

TEST(Connection, SaysInOneLineWhyThereIsNone) {
  const std::string why = RefusalOf("postgresql:///fleet?host=/nonexistent");
  EXPECT_THAT(why, HasSubstr("/nonexistent"));
  EXPECT_THAT(why, Not(HasSubstr("\n")));
}

TEST(ConnectionWords, TellWhatHelps) {
  EXPECT_THAT(WordsOf("42501", "ERROR:  permission denied\n"),
              AllOf(HasSubstr("ERROR: permission denied; "), HasSubstr("GRANT tarvex_loader")));
  EXPECT_THAT(WordsOf("42P01", "no such table"), HasSubstr("migrate.sh"));
  EXPECT_EQ(WordsOf("XX000", "what\n\tnow\n"), "what now");
  EXPECT_THAT(ConnectWords("fe_sendauth: no password supplied", true), HasSubstr("~/.pgpass"));
  EXPECT_THAT(ConnectWords("no such host", false), Not(HasSubstr("~/.pgpass")));
}

TEST(ConnectionWords, TellWhatMaySucceedAgain) {
  EXPECT_EQ(KindOf("40P01"), Kind::kAgain);
  EXPECT_EQ(KindOf("57P01"), Kind::kGone);
  EXPECT_EQ(KindOf("08006"), Kind::kGone);
  EXPECT_EQ(KindOf("22021"), Kind::kContent);
  EXPECT_EQ(KindOf("23505"), Kind::kContent);
  EXPECT_EQ(KindOf("54000"), Kind::kContent);
  EXPECT_EQ(KindOf("57014"), Kind::kOther);
  EXPECT_EQ(KindOf(""), Kind::kOther);
}

}  // namespace
}  // namespace tarvex::history
