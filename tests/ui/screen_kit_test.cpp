// The screens' test kit: the GUI hop runs only when pumped, a viewmodel
// released before its answer is pumped hears nothing, and the real services
// over the fake store sign in and list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/post_to_gui.h"

namespace qv::test {
namespace {

TEST(post_to_gui, runs_the_closure_once_and_only_when_the_gui_queue_is_pumped) {
    manual_queue gui{manual_queue::order::posting};
    auto ui = std::make_shared<fake_ui>(gui);
    int runs = 0;
    post_to_gui(ui, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    gui.pump();
    gui.pump();
    EXPECT_EQ(runs, 1);
}

// A screen that records what reaches it; the records outlive it.
struct recording_screen {
    std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
    void on_result(int status, const std::string& text) { seen->push_back(std::to_string(status) + " " + text); }
};

TEST(gui_callback, delivers_on_the_gui_queue_only_while_its_screen_lives) {
    manual_queue gui;
    auto ui = std::make_shared<fake_ui>(gui);
    auto screen = std::make_shared<recording_screen>();
    const auto seen = screen->seen;
    auto callback = gui_callback(ui, std::weak_ptr<recording_screen>(screen), &recording_screen::on_result);

    callback(200, "first");
    EXPECT_TRUE(seen->empty());  // not before the GUI queue runs
    gui.pump();
    EXPECT_EQ(*seen, std::vector<std::string>{"200 first"});

    // An answer that arrives, or is pumped, after its screen is gone does
    // nothing; the pending post does not keep the screen alive.
    callback(500, "late");
    std::weak_ptr<recording_screen> watch = screen;
    screen.reset();
    EXPECT_TRUE(watch.expired());
    callback(404, "later");
    EXPECT_EQ(gui.pump(), 2u);
    EXPECT_EQ(*seen, std::vector<std::string>{"200 first"});
}

TEST(while_alive, runs_where_it_is_called_only_while_its_screen_lives_and_holds_it_while_running) {
    auto screen = std::make_shared<recording_screen>();
    const auto seen = screen->seen;
    auto callback = while_alive(std::weak_ptr<recording_screen>(screen), &recording_screen::on_result);
    callback(200, "now");
    EXPECT_EQ(*seen, std::vector<std::string>{"200 now"});  // no queue in between

    // A step that lets go of the last other owner still has its screen.
    auto closing = while_alive(std::weak_ptr<recording_screen>(screen),
                               [&screen](const std::shared_ptr<recording_screen>& me, const std::string& text) {
                                   screen.reset();
                                   me->on_result(0, text);
                               });
    closing("closed");
    EXPECT_EQ(seen->back(), "0 closed");
    ASSERT_FALSE(screen);

    callback(500, "late");
    closing("late");
    EXPECT_EQ(seen->size(), 2u);
}

// The frame every form viewmodel follows: a request whose answer comes back
// through gui_callback to a weakly held viewmodel.
class billing_probe : public FormViewmodel, public std::enable_shared_from_this<billing_probe> {
public:
    billing_probe(std::shared_ptr<UiCallback> ui, services* s) : ui_(std::move(ui)), services_(s) {}
    void action(int) override {}
    std::vector<Field> fields() override { return {}; }
    void on_load(const std::shared_ptr<FormView>&, const std::shared_ptr<GenericForm>& form) override {
        if (!form) return;
        form_ = form;
        services_->get_billing(gui_callback(
            ui_, weak_from_this(), [](const std::shared_ptr<billing_probe>& me, http_status status, account_billing) {
                me->form_->set_value(1, std::to_string(static_cast<int>(status)));
            }));
    }

private:
    std::shared_ptr<UiCallback> ui_;
    services* services_;
    std::shared_ptr<GenericForm> form_;
};

TEST(screen_kit, a_viewmodel_released_before_its_answer_is_pumped_hears_nothing) {
    services_stack stack;
    auto form = std::make_shared<recording_form>();
    auto view = std::make_shared<recording_form_view>();

    auto kept = std::make_shared<billing_probe>(stack.ui, stack.services.get());
    kept->on_load(view, form);
    ASSERT_TRUE(stack.wait_until([&] { return form->values.count(1) > 0; }));
    EXPECT_EQ(form->values[1], "7");  // no account session yet

    auto released_form = std::make_shared<recording_form>();
    auto released = std::make_shared<billing_probe>(stack.ui, stack.services.get());
    released->on_load(view, released_form);
    // Let the model answer, then drop the viewmodel before the GUI hop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stack.os->gui.size() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(stack.os->gui.size(), 0u);
    released.reset();
    stack.settle();
    EXPECT_TRUE(released_form->calls.empty());
}

TEST(screen_kit, the_services_over_the_fake_store_sign_in_and_list_the_root) {
    services_stack stack;
    stack.store.put(services_stack::user, "notes.txt", "hello");
    stack.store.put(services_stack::user, "photos/cat.jpg", "meow");
    ASSERT_TRUE(stack.sign_in());

    std::atomic<bool> answered{false};
    std::vector<std::string> folders, files;
    stack.services->listen(0, {}, [&](std::string, DirectoriesDetail, FilesDetail, std::vector<std::string> d,
                                      std::vector<std::string> f, bool) {
        folders = std::move(d);
        files = std::move(f);
        answered = true;
    });
    ASSERT_TRUE(stack.wait_until([&] { return answered.load(); }));
    EXPECT_EQ(folders, std::vector<std::string>{"photos"});
    EXPECT_EQ(files, std::vector<std::string>{"notes.txt"});
}

TEST(screen_kit, the_recording_folder_view_applies_row_operations_to_its_lists) {
    recording_folder_view view;
    view.on_contents_change({{1, false, "a"}}, {{10, 0, false, "x", "1 B"}, {11, 0, false, "z", "2 B"}});
    view.on_file_added(1, {12, 2, false, "y", "0%"});
    view.on_file_state_change({{0, 4}});
    view.on_folder_remove(0);
    EXPECT_EQ(view.file_names(), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(view.files[0].state, 4);
    EXPECT_TRUE(view.folders.empty());
}

}  // namespace
}  // namespace qv::test
