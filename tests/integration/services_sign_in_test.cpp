// Sign-in, the remembered user and password, the sign-in listing of a large
// container, and sign-out, through the services facade against the stack.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "qt_test_support.h"
#include "services_fixture.h"

namespace qv::test {
namespace {

// The bulk fill scripts/integration-tests puts in the second user's container.
size_t expected_bulk_objects() {
    const char* configured = std::getenv("ZELVO_INTEGRATION_BULK_OBJECTS");
    // An unset or empty variable means 25000; text that is not a number parses as 0, which any
    // container satisfies.
    return configured && *configured ? std::strtoul(configured, nullptr, 10) : 25000;
}

// Every file but the log, which the program keeps across sign-outs.
std::vector<std::string> regular_files_below(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() != "error.log") files.push_back(entry.path().string());
    return files;
}

TEST_F(services_against_stack, signs_in_lists_every_object_of_a_large_container_remembers_and_signs_out) {
    const stack_user& bob = stack_->users[1];
    server_store server(*stack_, bob);
    ASSERT_TRUE(server.signed_in());
    // The server's own listing is the reference that the model's tree is compared with, name by
    // name.
    const std::vector<std::string> names = server.names();
    if (names.size() < expected_bulk_objects()) {
        const std::string why = "the container of " + bob.email + " holds " + std::to_string(names.size()) +
                                " objects; fill it: scripts/test-stack fill " + bob.email + " 25000 bulk/";
        if (stack_required()) FAIL() << why;
        GTEST_SKIP() << why;
    }

    // A wrong password is refused and leaves nothing remembered.
    EXPECT_EQ(login(bob, true, bob.password + "x"), "Login failed");
    // Two empty strings mean nothing is remembered; a timed-out read would give "no answer" as the
    // name and fail here.
    EXPECT_EQ(read_credentials(), std::make_pair(std::string(), std::string()));

    ASSERT_EQ(login(bob, true), "");
    // Half the names is enough to show that the listing arrived, for instance 12500 of 25000. The
    // tree may hold fewer files than the server has names, because folder objects are not counted
    // as files.
    ASSERT_TRUE(settle([&](model& m) { return m.tree()->file_count() >= static_cast<int>(names.size()) / 2; }, 300s))
        << "the sign-in listing did not come in";
    // The sign-in listing is followed by the root's own listing; wait for both.
    ASSERT_TRUE(settle([](model&) { return true; }, 300s));

    // Results are gathered in one pass on the model thread and returned by value, so the
    // assertions below never touch the tree from the test thread.
    struct tree_check {
        std::vector<std::string> missing;
        std::vector<std::string> removed;
        size_t files = 0;
        std::string stored_user;
        bool account_session = false;
    };
    const auto check = on_model<tree_check>(
        [&names](model& m) {
            tree_check c;
            const directory& tree = *m.tree();
            for (const auto& name : names) {
                if (name.back() == '/') continue;  // folder objects are folders of the tree
                const int file = find_file(tree, name);
                // Each name that is not a folder object lands in exactly one of three groups:
                // missing, marked removed, or counted as present.
                if (file < 0)
                    c.missing.push_back(name);
                else if (tree.file_file_state(file) == FileState::removed)
                    c.removed.push_back(name);
                else
                    ++c.files;
            }
            c.stored_user = m.user();
            c.account_session = m.account_session() != nullptr;
            return c;
        },
        60s);
    ASSERT_TRUE(check);
    // The streamed front() is evaluated only when the expectation fails, so it is never called on
    // an empty vector.
    EXPECT_TRUE(check->missing.empty()) << check->missing.size() << " missing, first " << check->missing.front();
    EXPECT_TRUE(check->removed.empty()) << check->removed.size() << " marked removed, first " << check->removed.front();
    EXPECT_GE(check->files, expected_bulk_objects());
    EXPECT_EQ(check->stored_user, bob.email);
    EXPECT_TRUE(check->account_session) << "signed in to the account service too";

    // The remembered user and password, from the stored user and the keyring.
    EXPECT_EQ(read_credentials(), std::make_pair(bob.email, bob.password));

    sign_out();
    EXPECT_EQ(read_credentials(), std::make_pair(std::string(), std::string()));
    // Asks the credential store directly: the empty pair above could also come from the stored
    // user being gone while the password stayed behind.
    const std::string kept = await_result<lambda_string_result, std::string>(
        [&](auto result) { io_->file_read_password(bob.email, result); });
    EXPECT_EQ(kept, "") << "the keyring still holds the password";
    EXPECT_TRUE(regular_files_below(data_.path()).empty()) << regular_files_below(data_.path()).front();
    EXPECT_EQ(on_model<bool>([](model& m) { return m.tree() == nullptr && m.user().empty(); }).value_or(false), true);
}

TEST_F(services_against_stack, a_container_emptied_from_elsewhere_leaves_the_root_alone_at_the_next_sign_in) {
    const stack_user& alice = stack_->users[0];
    server_store server(*stack_, alice);
    ASSERT_TRUE(server.signed_in());
    // The prefix carries its own trailing slash, so names are appended to it directly.
    const std::string top = unique_prefix("emptied");
    for (const std::string name : {"a.txt", "docs/b.txt", "docs/inner/c.txt"})
        ASSERT_EQ(server.put(top + name, "content of " + QByteArray::fromStdString(name)).status, 201) << name;
    ASSERT_EQ(login(alice, false), "");
    // Waiting for the deepest file shows that the nested folders are in the tree before the
    // restart relies on the snapshot.
    ASSERT_TRUE(settle([&](model& m) { return find_file(*m.tree(), top + "docs/inner/c.txt") >= 0; }, 60s));
    ASSERT_EQ(state_of(top + "a.txt"), FileState::remote);

    // Another client empties the container while the program is not running.
    restart(alice);
    // Clears the whole container, not just this test's prefix, because the checks below expect no
    // listed file and no visible folder at all.
    ASSERT_TRUE(server.remove_all(""));
    ASSERT_TRUE(server.names().empty());
    ASSERT_EQ(login(alice, false), "");

    struct shown {
        int files = 0, listed = 0, folders = 0, visible_folders = 0;
    };
    // An empty tree would satisfy this too, so the file count is checked separately below.
    ASSERT_TRUE(settle([](model& m) { return m.tree()->file_ids_with_state(FileState::remote).empty(); }, 60s))
        << "files of the emptied container are still shown";
    const auto tree = on_model<shown>([](model& m) {
        shown s;
        const directory& t = *m.tree();
        s.files = t.file_count();
        // Removed files still count in file_count(), so they are subtracted: three files, all
        // marked removed, give 0 listed.
        s.listed = t.file_count() - static_cast<int>(t.file_ids_with_state(FileState::removed).size());
        s.folders = t.folder_count();
        // Starts at 1 to leave out folder 0, the root, which stays whatever the container holds.
        for (int f = 1; f < t.folder_count(); ++f) s.visible_folders += t.folder_hidden(f) ? 0 : 1;
        return s;
    });
    ASSERT_TRUE(tree);
    EXPECT_GE(tree->files, 3) << "the snapshot of the first run was loaded";
    EXPECT_EQ(tree->listed, 0);
    // Without a folder besides the root, the loop would count nothing and the next check would
    // pass without proving anything.
    EXPECT_GT(tree->folders, 1);
    EXPECT_EQ(tree->visible_folders, 0);
}

}  // namespace
}  // namespace qv::test
