// What the file rows of the folders a window has listed hold for their names:
// the rows read their names in place from the tree's name table, and however
// many folders were listed and names added since, the rows of all of them
// hold their own names and at most one table between them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"

namespace qv::test {
namespace {

// A recording view that keeps the file rows it is handed, as the explorer's
// folder views keep every listed folder's rows.
struct row_keeping_view : recording_folder_view {
    std::shared_ptr<const file_store> files_held;
    void on_contents_rows(std::shared_ptr<const folder_store> folders, std::shared_ptr<const file_store> files) override {
        files_held = files;
        recording_folder_view::on_contents_rows(std::move(folders), std::move(files));
    }
};

std::string folder_path(int folder) {
    char path[16];
    std::snprintf(path, sizeof path, "d%03d", folder);
    return path;
}

// Every name of the tree its own.
std::string file_path(int folder, int file) {
    char name[32];
    std::snprintf(name, sizeof name, "/picture-%03d-%04d.jpg", folder, file);
    return folder_path(folder) + name;
}

TEST(folder_rows_names, ten_folders_listed_with_a_file_uploaded_into_each_hold_one_name_table_between_them) {
    constexpr int folders = 100, files_per_folder = 1000, opened = 10;
    services_stack stack;
    for (int f = 0; f < folders; ++f)
        for (int k = 0; k < files_per_folder; ++k) stack.store.put(services_stack::user, file_path(f, k), "x");
    ASSERT_TRUE(stack.sign_in());
    const std::string local = stack.dir.path() + "/local.txt";
    bool written = false;
    stack.os->file_writeall(local, {'h', 'i'}, std::make_shared<lambda_bool_result>([&](bool ok) { written = ok; }));
    ASSERT_TRUE(stack.wait_until([&] { return written; }));

    std::vector<std::shared_ptr<folder_subviewmodel>> viewmodels;
    std::vector<std::shared_ptr<row_keeping_view>> views;
    for (int f = 0; f < opened; ++f) {
        int id = 0;
        const std::string path = folder_path(f);
        ASSERT_TRUE(stack.ask_model([&](model& m) {
            id = m.tree()->dir_from_path(path);
            return id > 0;
        }));
        auto vm = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, id);
        auto view = std::make_shared<row_keeping_view>();
        vm->set_view(view);
        bool loaded = false;
        vm->load_folder([&] { loaded = true; });
        ASSERT_TRUE(stack.wait_until([&] { return loaded; }));
        const std::string uploaded = "upload-" + std::to_string(f) + ".txt";
        vm->file_upload(uploaded, local, {});
        ASSERT_TRUE(stack.wait_until([&] { return view->files.size() == files_per_folder + 1u; })) << path;
        ASSERT_TRUE(stack.settle());
        viewmodels.push_back(vm);
        views.push_back(view);
    }

    size_t rows = 0, row_name_bytes = 0, held = 0;
    std::unordered_set<const void*> counted;
    for (const auto& view : views) {
        ASSERT_TRUE(view->files_held);
        const file_columns& columns = view->files_held->columns();
        for (size_t row = 0; row < view->files_held->size(); ++row) row_name_bytes += columns.name(row).size();
        rows += view->files_held->size();
        held += columns.name_memory_bytes(counted);
    }
    size_t one_table = 0;
    ASSERT_TRUE(stack.ask_model([&](model& m) {
        std::unordered_set<const void*> alone;
        one_table = file_columns::listed(m.tree()->list_file_rows(0)).name_memory_bytes(alone);
        return one_table > 0;
    }));
    EXPECT_EQ(rows, opened * (files_per_folder + 1u));
    EXPECT_LE(held, one_table + row_name_bytes)
        << "the rows hold " << held / 1024 << " KiB for " << rows << " rows whose names are " << row_name_bytes / 1024
        << " KiB (one table " << one_table / 1024 << " KiB)";
}

}  // namespace
}  // namespace qv::test
