// The preview of a downloaded file: which preview the folder view is asked
// for, when the caller hears it was shown, and the delete it offers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/fake_os_io.h"
#include "ui/cache/folder_fixture.h"
#include "ui/cache/preview_viewmodel.h"

namespace qv::test {
namespace {

// Built from the two ends of the range, so zero bytes inside the data are kept and the length is
// exact.
std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Adds to the folder fixture what previews need: files already in the cache, a preview for a named
// row, and a look at the store itself.
struct preview_viewmodel_test : folder_fixture {
    // Downloads every file of the open folder.
    void download_all() {
        std::vector<int> files;
        for (const auto& row : view->files) files.push_back(row.id);
        stack.services->schedule_batch_download({}, files);
        // The tree's states, not the rows': the test kit's queues may hand
        // the rows the downloading state after the finished download.
        ASSERT_TRUE(stack.wait_until([&] {
            return stack.ask_model([&](model& m) {
                for (int file : files)
                    if (m.tree()->file_file_state(file) != FileState::downloaded) return false;
                return true;
            });
        }));
        // Lets the remaining row updates arrive before the calls are cleared, so a test sees just
        // the view calls it causes itself.
        ASSERT_TRUE(stack.settle());
        view->calls.clear();
    }

    // Hands over the fixture's view, where the preview is then recorded.
    std::shared_ptr<preview_viewmodel> preview_of(const std::string& name) {
        return std::make_shared<preview_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                   file_id(name), name, view);
    }

    // Reads the store's keys instead of the rows, as a set, so order does not matter.
    std::set<std::string> stored() const {
        std::set<std::string> names;
        for (const auto& entry : stack.store.containers.at(services_stack::user)) names.insert(entry.first);
        return names;
    }
};

TEST_F(preview_viewmodel_test, a_photo_opens_its_preview_and_reports_it_shown_while_another_type_opens_nothing) {
    open({"notes.bin", "photo.jpg"});
    download_all();
    const struct {
        const char* name;
        std::vector<std::string> view_calls;
        int shown;
    } cases[] = {
        {"photo.jpg", {"create_photo_preview photo.jpg"}, 1},
        {"notes.bin", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is shared by both cases, so its records are emptied before each.
        view->calls.clear();
        view->previews.clear();
        int shown = 0;
        auto preview = preview_of(c.name);
        preview->show([&] { ++shown; });
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(view->calls, c.view_calls);
        EXPECT_EQ(shown, c.shown);
        // Nothing was opened for this type, so there is no preview record to inspect.
        if (c.shown == 0) continue;
        ASSERT_EQ(view->previews.size(), 1u);
        EXPECT_EQ(view->previews[0].viewmodel, preview);
        // A separate flag ends the wait, so an empty path would count as an answer and fail the
        // comparison instead of timing out.
        bool path_asked = false;
        std::string cache_path;
        stack.services->file_path(file_id(c.name), [&](FileType, std::string path) {
            cache_path = path;
            path_asked = true;
        });
        ASSERT_TRUE(stack.wait_until([&] { return path_asked; }));
        EXPECT_EQ(view->previews[0].path, cache_path);
    }
    // Drops the records, which refer to the viewmodels, before the fixture is torn down.
    view->previews.clear();
}

TEST_F(preview_viewmodel_test, delete_file_deletes_exactly_the_previewed_file) {
    // The target sits between two neighbours, so deleting the wrong row would show on either side.
    // Nothing is downloaded first: the delete does not need a cached copy.
    open({"a.txt", "b.txt", "c.txt"});
    auto preview = preview_of("b.txt");
    preview->delete_file();
    ASSERT_TRUE(stack.wait_until([&] { return stored().count("b.txt") == 0; }));
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stored(), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST_F(preview_viewmodel_test, a_cache_file_cut_short_is_never_shown_and_the_next_download_fetches_it_whole) {
    std::string whole(4 << 20, '\0');
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 4096 is
    // 28672 + 1, which is 1 in the low byte. Misplaced blocks therefore differ.
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 7 + i / 4093);
    // Stored before the folder is opened, so the listing includes it.
    stack.store.put(services_stack::user, "pic.png", whole);
    open({});
    download_all();
    // The id and the cache path are read once and used in every case, also after the restart, so
    // both must survive it.
    const int pic = file_id("pic.png");
    std::string cache_path;
    ASSERT_TRUE(stack.ask_model([&](model& m) {
        cache_path = m.hash_path(m.tree()->file_hash(pic), "pic.png");
        return true;
    }));
    const auto state = [&] {
        // A start value that matches neither state expected below, so an unanswered question
        // cannot pass.
        FileState s = FileState::removed;
        EXPECT_TRUE(stack.ask_model([&](model& m) {
            s = m.tree()->file_file_state(pic);
            return true;
        }));
        return s;
    };
    const auto downloads = [&] {
        size_t count = 0;
        for (const auto& call : stack.os->calls()) count += call.kind == http_call::download;
        return count;
    };
    const auto path_given = [&] {
        // The marker is needed because an empty path is a real answer here: it means the file was
        // refused.
        std::string given = "not answered";
        stack.services->file_path(pic, [&](FileType, std::string path) { given = path; });
        EXPECT_TRUE(stack.wait_until([&] { return given != "not answered"; }));
        return given;
    };
    const struct {
        const char* what;
        bool restart;
        bool explorer_open;  // else the path asked for directly
    } cases[] = {
        {"the path asked for", false, false},
        {"Open in the explorer", false, true},
        {"Open after a restart", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cuts 4 MiB down to 1 MiB. Each turn needs the previous one to have restored the file,
        // and the cut comes before the restart so that the new services start with a short file.
        std::filesystem::resize_file(cache_path, 1 << 20);
        if (c.restart) {
            ASSERT_TRUE(stack.close_services());
            stack.start_services();
            open({});
            ASSERT_EQ(state(), FileState::downloaded) << "the snapshot tells no more";
        }
        view->previews.clear();
        if (c.explorer_open) {
            vm->preview_file(row_of_file("pic.png"));
            ASSERT_TRUE(stack.settle());
        } else {
            EXPECT_EQ(path_given(), "");
        }
        EXPECT_TRUE(view->previews.empty());
        // Both ways of asking must notice the short file and put its state back to remote; while
        // it still counted as downloaded, download_all could return without fetching.
        EXPECT_EQ(state(), FileState::remote);

        const size_t before = downloads();
        download_all();
        EXPECT_EQ(downloads(), before + 1);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of up to 4
        // MiB.
        EXPECT_TRUE(text_of(read_file(cache_path)) == whole) << "the cache file is whole again";
        vm->preview_file(row_of_file("pic.png"));
        ASSERT_TRUE(stack.settle());
        ASSERT_EQ(view->previews.size(), 1u);
        EXPECT_EQ(view->previews[0].path, cache_path);
    }
}

}  // namespace
}  // namespace qv::test
