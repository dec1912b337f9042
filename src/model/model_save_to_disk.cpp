// Save to disk: the files of a selection written into a folder the user
// picked, each under its path from the root: the downloaded ones copied from
// the content cache, the empty ones written empty. Every file the save takes
// is written or counted and logged as unwritten; the count reaches the user.
#include <algorithm>
#include <atomic>
#include <utility>

#include "model/model.h"
#include "model/save_destination.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// What each reason for another local name is logged as.
const char* renamed_text(renamed_for reason) {
    switch (reason) {
        case renamed_for::not_utf8: return "Save wrote a file whose name is not UTF-8 as ";
        case renamed_for::too_long: return "Save wrote a file whose name is too long as ";
        case renamed_for::taken_by_folder: return "Save wrote a file whose name is a folder's as ";
        case renamed_for::none: break;
    }
    return "";
}

}  // namespace

// One save's files and how many of them could not be written so far.
struct model::save_run {
    std::string destination;
    std::vector<saved_file> kept;
    std::vector<cache_look> looks;  // index-aligned with kept
    int unwritten = 0;
    std::function<void(int)> told;
};

void model::save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files,
                     std::function<void(int)> unwritten) {
    if (!directory_) return;
    const directory& tree = *directory_;
    // Downloaded files, and files of 0 bytes: those are written empty unless
    // the store holds content for them.
    std::vector<int> selected =
        directory_
            ->expand(folders, files,
                     [this, &tree](int file) {
                         const FileState state = tree.file_file_state(file);
                         return state == FileState::downloaded ||
                                (state == FileState::remote && tree.file_size(file) == 0 && !renaming(file));
                     })
            .files;
    std::vector<int> empty;
    for (int file : selected)
        if (tree.file_size(file) == 0) empty.push_back(file);
    auto run = std::make_shared<save_run>();
    run->destination = destination;
    run->told = std::move(unwritten);
    probe_large_objects(empty, [run, selected = std::move(selected)](model& m) { m.save_selected(run, selected); });
}

void model::save_selected(const std::shared_ptr<save_run>& run, const std::vector<int>& selected) {
    const directory& tree = *directory_;
    const auto not_written = [this, &run](const std::string& text, const std::string& path) {
        log(__FILE__, __LINE__, text + printable_path(path), error);
        ++run->unwritten;
    };
    for (int file : selected) {
        if (!valid_file(file)) continue;
        std::string path = tree.path_from_file(file);
        const bool empty = tree.file_size(file) == 0;
        const large_objects::head* probed = empty ? large_objects_.probed(path) : nullptr;
        // Found to hold content meanwhile: it is saved once downloaded.
        if (tree.file_file_state(file) != FileState::downloaded && !empty) continue;
        if (empty && tree.file_file_state(file) != FileState::remote) continue;
        if (empty && !probed) {
            not_written("Save could not write an empty file the store did not tell about: ", path);
            continue;
        }
        const content_hash hash = tree.file_hash(file);
        if (!empty && hash.first == 0) continue;
        // A name from the store may hold anything; it must not steer the
        // copy outside the destination.
        if (!safe_relative_path(path) || !joined_path_below(run->destination, path)) {
            not_written("Save skipped a file whose name cannot be written safely: ", path);
            continue;
        }
        run->kept.push_back({path, tree.file_name(file), hash, empty, tree.file_size(file), path, file});
    }
    if (run->kept.empty()) return save_ended(run);
    std::sort(run->kept.begin(), run->kept.end(),
              [](const saved_file& a, const saved_file& b) { return a.path < b.path; });
    // Names a local file system cannot take as they are each get a local
    // name of their own, and the log says which.
    std::vector<std::string> tree_paths;
    tree_paths.reserve(run->kept.size());
    for (const saved_file& record : run->kept) tree_paths.push_back(record.path);
    const std::vector<local_save_path> local_paths = local_save_paths(tree_paths);
    for (size_t i = 0; i < run->kept.size(); ++i) {
        if (local_paths[i].reason == renamed_for::none) continue;
        log(__FILE__, __LINE__,
            renamed_text(local_paths[i].reason) + printable_path(local_paths[i].path) + ": " +
                printable_path(run->kept[i].path));
        run->kept[i].path = local_paths[i].path;
    }
    look_at_saved_files(run);
}

void model::look_at_saved_files(const std::shared_ptr<save_run>& run) {
    // Every cache file is looked at first, in turn with the downloads and
    // moves of the same files: one that is missing or holds other bytes than
    // its file's hash is logged as not saved and its files become remote. A
    // large object's content has no MD5 of its hash: a cache file its
    // download accepted counts when it has the file's size, and so does one
    // of that size the store says is a large object's (a download of an
    // earlier session). The copies start once all answered; the answers are
    // counted where they arrive, so one model task follows.
    run->looks.assign(run->kept.size(), cache_look());
    std::vector<size_t> looked_at;
    std::vector<std::string> sources;
    for (size_t i = 0; i < run->kept.size(); ++i) {
        if (run->kept[i].empty) continue;
        looked_at.push_back(i);
        sources.push_back(hash_path(run->kept[i].hash, run->kept[i].name));
    }
    if (sources.empty()) return copy_saved_files(run, cache_hold(), false);
    cache_steps_.run(sources, [this, run, looked_at, sources](const cache_hold& hold) {
        const pending_op op = begin_local_op(guard::tree);
        size_t answers = 0;
        for (size_t k = 0; k < sources.size(); ++k) {
            cache_look& look = run->looks[looked_at[k]];
            look.by_size = large_objects_.accepted(sources[k]);
            answers += look.by_size ? 1 : 2;
        }
        auto waiting = std::make_shared<std::atomic<size_t>>(answers);
        for (size_t k = 0; k < sources.size(); ++k) {
            cache_look& look = run->looks[looked_at[k]];
            auto answered = [op, run, waiting, hold] {
                if (--*waiting != 0) return;
                op.finish([run, hold](model& m) { m.ask_about_saved_files(run, hold); });
            };
            auto sized = [&look, answered](long size) {
                look.size = size;
                answered();
            };
            platform_.os_io_->file_size(sources[k], std::make_shared<lambda_long_result>(std::move(sized)));
            if (look.by_size) continue;
            auto digested = [&look, answered](std::string md5) {
                look.md5 = std::move(md5);
                answered();
            };
            platform_.os_io_->file_md5(sources[k], std::make_shared<lambda_string_result>(std::move(digested)));
        }
    });
}

void model::ask_about_saved_files(const std::shared_ptr<save_run>& run, const cache_hold& hold) {
    std::vector<size_t> asked;
    for (size_t i = 0; i < run->kept.size(); ++i) {
        const saved_file& record = run->kept[i];
        cache_look& look = run->looks[i];
        const bool sized_alike = !record.empty && !look.by_size && !look.md5.empty() && look.size > 0 &&
                                 static_cast<uint64_t>(look.size) == record.size;
        if (!sized_alike || look.md5 == md5_hex(record.hash)) continue;
        const large_objects::head* known = large_objects_.probed(record.tree_path);
        if (known) {
            look.by_size = known->large;
            continue;
        }
        const bool same_file = valid_file(record.file) && directory_->path_from_file(record.file) == record.tree_path;
        if (!same_file || !session_) {
            look.unknown = true;
            continue;
        }
        asked.push_back(i);
    }
    if (asked.empty()) return copy_saved_files(run, hold, true);
    // Every answer counts, also a failure or a cancellation: the save ends
    // with the files the store said nothing about counted as unwritten.
    auto waiting = std::make_shared<size_t>(asked.size());
    for (size_t i : asked) {
        const saved_file& record = run->kept[i];
        start_net_op(guard::tree, [&](const pending_op& op) {
            return session_->head_object(
                directory_->encoded_path_from_file(record.file),
                [op, run, i, waiting, hold](int status, const std::vector<Header>& headers, std::string) {
                    op.finish([run, i, waiting, hold, status, headers](model& m) {
                        const saved_file& asked_about = run->kept[i];
                        m.large_object_answered(asked_about.file, asked_about.tree_path, status, headers);
                        const large_objects::head* known = m.large_objects_.probed(asked_about.tree_path);
                        run->looks[i].by_size = known && known->large;
                        run->looks[i].unknown = !known;
                        if (--*waiting == 0) m.copy_saved_files(run, hold, true);
                    });
                });
        });
    }
}

void model::copy_saved_files(const std::shared_ptr<save_run>& run, const cache_hold& hold, bool holding) {
    std::vector<std::string> relative_names;
    std::vector<std::string> sources;
    std::vector<std::pair<content_hash, std::string>> unusable;
    std::vector<std::string> other_content;
    for (size_t i = 0; i < run->kept.size(); ++i) {
        const saved_file& record = run->kept[i];
        const cache_look& look = run->looks[i];
        const std::string source = record.empty ? std::string() : hash_path(record.hash, record.name);
        // Neither trusted nor discarded: a later save may ask again.
        if (look.unknown) {
            log(__FILE__, __LINE__, "Save could not tell whether a file is a large object: " + printable_path(record.path),
                error);
            ++run->unwritten;
            continue;
        }
        const bool missing = !record.empty && (look.by_size ? look.size <= 0 : look.md5.empty());
        const bool other = !record.empty && !missing &&
                           (look.by_size ? static_cast<uint64_t>(look.size) != record.size
                                         : look.md5 != md5_hex(record.hash));
        if (missing || other) {
            log(__FILE__, __LINE__,
                (missing ? "Save skipped a file whose cached content is missing: "
                         : "Save skipped a file whose cached content is another version: ") +
                    printable_path(record.path),
                error);
            ++run->unwritten;
            unusable.emplace_back(record.hash, record.name);
            if (other) other_content.push_back(source);
            continue;
        }
        sources.push_back(source);
        relative_names.push_back(record.path);
    }
    if (!sources.empty()) {
        const pending_op op = begin_local_op(guard::none);
        platform_.os_io_->file_copy_hierarchy(
            run->destination, relative_names, sources,
            std::make_shared<lambda_strings_result>([op, run](std::vector<std::string> failed) {
                op.finish([run, failed](model& m) {
                    for (const std::string& path : failed)
                        m.log(__FILE__, __LINE__, "Save could not write a file: " + printable_path(path), error);
                    run->unwritten += static_cast<int>(failed.size());
                    m.save_ended(run);
                });
            }));
    } else {
        save_ended(run);
    }
    cache_files_missing(unusable);
    if (!holding) return;
    // A cache file named for one content never keeps another's bytes; the
    // save's own files are let go once those are gone.
    std::sort(other_content.begin(), other_content.end());
    other_content.erase(std::unique(other_content.begin(), other_content.end()), other_content.end());
    if (other_content.empty()) return cache_steps_.end(hold);
    auto left = std::make_shared<size_t>(other_content.size());
    for (const std::string& path : other_content)
        remove_cache_file(path, [left, hold](model& m) {
            if (--*left == 0) m.cache_steps().end(hold);
        });
}

void model::save_ended(const std::shared_ptr<save_run>& run) {
    if (run->unwritten == 0 || !run->told) return;
    post_to_gui(ui_callback_, [told = run->told, count = run->unwritten] { told(count); });
}

}  // namespace qv
