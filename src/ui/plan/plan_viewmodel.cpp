/*
 * Builds the plans screen from answers that arrive separately: the account's billing record, the
 * service's plan list, and the store's products and transactions. The first on_load requests
 * billing and plans, and the plans' product ids are then sent to the store. Once an answer has
 * changed the members, render rebuilds fields_ and replaces the form with this same object, and
 * the on_load that follows writes the transaction texts into the new elements. A product's
 * position in product_ids_ links its buttons, status line and error line, so action can map a
 * click back to the product.
 */
#include "ui/plan/plan_viewmodel.h"

#include <chrono>
#include <utility>

#include "model/services.h"
#include "platform/log_time.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/user/account_texts.h"

namespace qv {

namespace {

Field label(int row, int id, std::string text, int size, int align, int color, int weight = 0) {
    return form_element(row, id, FieldKind::label, std::move(text)).size(size).align(align).color(color).weight(weight);
}

// Built as a label so that it shares the size and alignment handling; id -1 keeps it
// unaddressable.
Field spacer(int row, int size, int align) {
    Field field = label(row, -1, "", size, align, 7);
    field.kind = FieldKind::spacer;
    return field;
}

// The negative width is a minimum, so a long product title can widen the button beyond 300 pixels.
Field button(int row, int id, std::string text) {
    return form_element(row, id, FieldKind::button, std::move(text))
        .size(field_size::normal)
        .align(field_align::centre)
        .width(-300);
}

}  // namespace

plan_viewmodel::plan_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                               services* services, Diagnostic* diagnostic,
                               const std::shared_ptr<store_interface>& store)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services), diagnostic_(diagnostic), store_(store) {
    // The first page is a single blank busy line, which gives show_busy_text an element to write
    // to before any answer has arrived.
    fields_.push_back(label(0, plan_id::busy, "", form_default, form_default, 4));
    resolve_form_defaults(fields_, field_size::normal, field_align::centre);
}

std::vector<Field> plan_viewmodel::fields() { return fields_; }

// Joins one phrase for each request under way. With only plans and billing being fetched it gives
// "Busy fetching current available plans, fetching Zelvo account detail,"; with nothing under way
// it gives an empty string, which clears the line.
std::string plan_viewmodel::busy_text() const {
    std::string text;
    if (fetching_plans_) text += " fetching current available plans,";
    if (fetching_billing_) text += " fetching Zelvo account detail,";
    if (store_busy_) text += " verifying subscriptions with store,";
    if (verifying_plan_) text += " verifying plan with Zelvo,";
    return text.empty() ? text : "Busy" + text;
}

void plan_viewmodel::show_busy_text() {
    if (generic_form_) generic_form_->set_value(plan_id::busy, busy_text());
}

void plan_viewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    // Two empty handles only report a dismissed dialog, so the handles already held stay in use.
    if (!form_view && !form) return;
    form_view_ = form_view;
    generic_form_ = form;
    if (form_view_) form_view_->set_title("Plan");
    // Only the first load fetches. Each render leads to another on_load, so fetching there every
    // time would start a new round of requests after every answer.
    if (first_load_) {
        first_load_ = false;
        return refresh_zelvo_account_detail();
    }
    // A replaced form starts with blank status and error lines, so the texts have to be written
    // again after each rendering.
    update_transaction_states();
    // connected_ has three states: null before the first billing answer, then false or true for
    // the latest one. Only a known failure disables the elements and shows the message.
    if (connected_ && !*connected_ && generic_form_) {
        generic_form_->set_enabled(-1, false);
        generic_form_->set_error(-1, not_connected_text);
    }
}

// Starts both requests without waiting for either, so their answers may come in any order. A call
// while one of them is still out does nothing.
void plan_viewmodel::refresh_zelvo_account_detail() {
    if (fetching_plans_ || fetching_billing_) return;
    fetching_plans_ = true;
    // The status is not looked at: a failure gives an empty list.
    services_->plans(gui_callback(
        ui_callback_, weak_from_this(),
        [](const std::shared_ptr<plan_viewmodel>& me, http_status, std::vector<account_plan> plans) {
            me->on_plans(plans);
        }));
    load_billing();
    show_busy_text();
}

// Also used after a successful verification, to learn which plan the account service now records.
void plan_viewmodel::load_billing() {
    fetching_billing_ = true;
    services_->get_billing(gui_callback(ui_callback_, weak_from_this(), &plan_viewmodel::on_billing));
}

// Called from both on_plans and on_billing, because whichever answer comes first needs the store.
// The flag keeps the second call from registering again.
void plan_viewmodel::register_with_store() {
    if (store_registered_) return;
    store_registered_ = true;
    store_->register_store_vm(std::static_pointer_cast<StoreViewmodel>(shared_from_this()));
}

void plan_viewmodel::on_plans(const std::vector<account_plan>& plans) {
    fetching_plans_ = false;
    show_busy_text();
    // An empty list leaves the earlier product ids in place and asks the store for nothing.
    if (plans.empty()) return;
    std::vector<std::string> ids;
    for (const account_plan& plan : plans) {
        // Skipped plans get no position, so every id in product_ids_ has an entry in plans_, which
        // verify relies on for the plan's name.
        if (plan.product_id.empty()) continue;
        ids.push_back(plan.product_id);
        plans_[plan.product_id] = plan;
    }
    // Copied rather than moved, because ids itself is handed to the store two lines further on.
    product_ids_ = ids;
    register_with_store();
    store_->fetch_products(std::move(ids));
}

void plan_viewmodel::on_billing(http_status status, const account_billing& billing) {
    fetching_billing_ = false;
    show_busy_text();
    // A failure keeps the previous billing record and does not render; the error goes to the
    // message line of the form already shown. connected_ then makes any later on_load repeat the
    // failure state.
    if (status != http_status::ok) {
        if (generic_form_)
            generic_form_->set_error(-1, account_error_text(status, "Failed to fetch billing information from Zelvo"));
        connected_ = std::make_unique<bool>(false);
        return;
    }
    billing_ = billing;
    connected_ = std::make_unique<bool>(true);
    register_with_store();
    // Once a restore has been answered, by success or failure, reading the billing record again
    // does not start another one.
    if (!billing_.email.empty() && !restore_answered_) {
        // Set before render, so that products not yet known to be bought show "Restoring..." in
        // place of an upgrade button.
        store_busy_ = true;
        store_->subscription_restore(billing_.email);
    }
    render();
}

// Prefers the store's title and falls back to the plan name in the billing record while the store
// has not described the product.
std::string plan_viewmodel::plan_title() const {
    auto product = product_map_.find(billing_.product_id);
    return product != product_map_.end() ? product->second.title : billing_.plan;
}

// Rebuilds the whole table from the members and shows it. Texts written into the old form's
// elements are lost, so anything that must survive has to be held in a member.
void plan_viewmodel::render() {
    fields_.clear();
    if (billing_.plan.empty()) {
        services_->platform().log(info, __LINE__, __FILE__, "billing plan empty");
    } else {
        const int centre = field_align::centre;
        // These ten entries occupy rows 0 to 9, matching their positions. The busy and message
        // elements exist only in this branch.
        fields_ = {
            label(0, plan_id::busy, busy_text(), field_size::normal, centre, 4),
            label(1, plan_id::message, "", field_size::normal, centre, 6),
            spacer(2, field_size::normal, centre),
            label(3, -1, "Current Plan", field_size::large, centre, 7, 1),
            label(4, -1, billing_.email, field_size::normal, centre, 7),
            label(5, -1, plan_title(), field_size::large, centre, 5),
            label(6, -1, "Billing Date", field_size::small, centre, 7),
            label(7, -1, billing_.billing_date, field_size::normal, centre, 7),
            spacer(8, field_size::normal, centre),
            spacer(9, field_size::normal, centre),
        };
    }
    const bool can_pay = store_->can_make_payments();
    // The next row is the number of fields so far: 10 after the full heading, or 0 when the
    // billing plan is empty. Every push must therefore add exactly one row.
    auto next_row = [this] { return static_cast<int>(fields_.size()); };
    if (!can_pay)
        fields_.push_back(label(next_row(), -1, "Unable to purchase subscriptions", form_default, field_align::centre, 6));

    int shown = 0;
    for (size_t i = 0; i < product_ids_.size(); ++i) {
        const std::string& id = product_ids_[i];
        // The plan list can name products the store has not described, and add_product needs the
        // description.
        if (!product_map_.count(id)) {
            services_->platform().log(info, __LINE__, __FILE__, "product_id not found [" + id + "]");
            continue;
        }
        // The section heading is added only once a product is certain to follow it.
        if (shown == 0) {
            if (generic_form_) generic_form_->set_value(plan_id::busy, "");
            fields_.push_back(label(next_row(), -1, "Available Plans", field_size::large, field_align::centre, 7, 1));
            if (!can_pay)
                fields_.push_back(label(next_row(), -1,
                                        "You are not currently able to make payments. Please ensure you are signed "
                                        "in to the App Store",
                                        field_size::small, field_align::centre, 6));
            fields_.push_back(spacer(next_row(), form_default, form_default));
            fields_.push_back(spacer(next_row(), form_default, form_default));
        }
        // Passes the position in product_ids_, not the number shown. If the second of three
        // products has no description, the third still gets index 2, which action uses to find it.
        add_product(static_cast<int>(i), can_pay);
        ++shown;
    }
    // While the plan list is still being fetched, an empty result proves nothing yet, so no
    // verdict is shown.
    if (shown == 0 && !fetching_plans_)
        fields_.push_back(label(next_row(), -1, "No Available Plans", field_size::large, field_align::centre, 7, 1));

    Field hint = label(next_row(), plan_id::hint,
                       "If your purchase is not reflecting in the subscription detail please click the restore button",
                       field_size::normal, field_align::centre, 7);
    hint.width = -500;
    fields_.push_back(hint);
    fields_.push_back(button(next_row(), plan_id::restore, "Restore"));
    hint = label(next_row(), plan_id::hint, "Downgrade or cancel your subscriptions, if you have any.",
                 field_size::normal, field_align::centre, 7);
    hint.width = -500;
    fields_.push_back(hint);
    fields_.push_back(button(next_row(), plan_id::manage, "Manage Subscriptions"));

    // Passing this same object leads back to on_load, which writes the transaction texts into the
    // new form.
    if (form_view_) form_view_->replace_form(shared_from_this());
}

// Appends one product's block. The product must be in product_map_, since at() throws
// std::out_of_range otherwise.
void plan_viewmodel::add_product(int index, bool can_pay) {
    const std::string& id = product_ids_[index];
    const Product& product = product_map_.at(id);
    auto next_row = [this] { return static_cast<int>(fields_.size()); };
    const int centre = field_align::centre;
    // The error and status lines are blank here and filled by show_transaction_texts after
    // rendering; both ids are derived from index.
    fields_.push_back(label(next_row(), plan_id::error_base + index, "", field_size::normal, centre, 6));
    fields_.push_back(label(next_row(), plan_id::status_base + index, "", field_size::normal, centre, 4));
    fields_.push_back(label(next_row(), -1, product.title, field_size::large, centre, 5));
    fields_.push_back(label(next_row(), -1, product.description, field_size::small, centre, 7));
    fields_.push_back(label(next_row(), -1, product.formatted_price, field_size::large, centre, 7, 1));
    services_->platform().log(info, __LINE__, __FILE__, id);
    if (can_pay) {
        auto transaction = transaction_result_.find(id);
        const bool bought = transaction != transaction_result_.end() &&
                            (transaction->second.state == TransactionState::purchased ||
                             transaction->second.state == TransactionState::restored);
        // The billing record is checked first, so the account's current plan is "Verified"
        // whatever the store reports about it.
        if (id == billing_.product_id) {
            fields_.push_back(label(next_row(), -1, "Verified", field_size::normal, centre, 5));
            fields_.push_back(button(next_row(), plan_id::cancel_base + index, "Cancel " + product.title));
        } else if (bought) {
            fields_.push_back(button(next_row(), plan_id::cancel_base + index, "Cancel " + product.title));
        } else if (store_busy_) {
            fields_.push_back(label(next_row(), -1, product.title + " Restoring...", field_size::normal, centre, 4));
            services_->platform().log(info, __LINE__, __FILE__, "no button [" + id + "]");
        } else {
            fields_.push_back(button(next_row(), plan_id::upgrade_base + index, "Upgrade to " + product.title));
        }
    }
    fields_.push_back(spacer(next_row(), field_size::large, form_default));
    fields_.push_back(spacer(next_row(), field_size::large, form_default));
}

// Each product button id is a base plus the product's position. With three products, upgrade_base
// + 2 is the last upgrade id and selects product_ids_[2]; upgrade_base + 3 is outside the range.
// An id that matches no branch only has its error cleared.
void plan_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    const int count = static_cast<int>(product_ids_.size());
    if (id >= plan_id::upgrade_base && id < plan_id::upgrade_base + count) {
        const int i = id - plan_id::upgrade_base;
        // Gives immediate feedback; a later transaction report replaces this text through render.
        generic_form_->set_value(plan_id::status_base + i, "Contacting Store...");
        store_->subscription_purchase(billing_.email, product_ids_[i]);
    } else if (id >= plan_id::cancel_base && id < plan_id::cancel_base + count) {
        store_->subscription_cancel(product_ids_[id - plan_id::cancel_base]);
    } else if (id == plan_id::manage) {
        store_->subscription_manage();
    } else if (id == plan_id::restore) {
        // Keeps a second restore from being started while this one runs. Both restore answers
        // enable the elements again.
        generic_form_->set_enabled(plan_id::restore, false);
        generic_form_->set_enabled(plan_id::hint, false);
        store_busy_ = true;
        store_->subscription_restore(billing_.email);
    }
}

// Logs on the calling thread, then changes the map in the posted part, which holds its own copy of
// the products.
void plan_viewmodel::on_products(const std::vector<Product>& products) {
    std::string dump = utc_timestamp(std::chrono::system_clock::now()) + "\nProducts\n";
    for (const Product& p : products)
        dump += "id: " + p.id + "\ntitle: " + p.title + "\ndescription: " + p.description +
                "\nprice: " + std::to_string(p.price) + "\nformatted price: " + p.formatted_price + "\n";
    services_->platform().append_log(dump + "\n");
    post_while_alive(ui_callback_, weak_from_this(), [products](const std::shared_ptr<plan_viewmodel>& me) {
        me->services_->platform().log(info, __LINE__, __FILE__, std::to_string(products.size()));
        // Merges by id: a repeated product is overwritten, and products missing from this answer
        // keep their earlier description.
        for (const Product& product : products) me->product_map_[product.id] = product;
        me->render();
    });
}

void plan_viewmodel::on_restore_finished() {
    services_->platform().log(info, __LINE__, __FILE__, "on_restore_finished");
    post_while_alive(ui_callback_, weak_from_this(), [](const std::shared_ptr<plan_viewmodel>& me) {
        // Recorded before the form is tested, so the answer counts even when nothing is rendered.
        me->restore_answered_ = true;
        if (!me->generic_form_) return;
        me->generic_form_->set_value(plan_id::busy, "");
        me->generic_form_->set_enabled(plan_id::restore, true);
        me->generic_form_->set_enabled(plan_id::hint, true);
        // If a transaction report has already cleared the flag, it has rendered the screen too,
        // and a second rendering is not needed.
        if (me->store_busy_) {
            me->store_busy_ = false;
            me->render();
        }
    });
}

void plan_viewmodel::on_restore_fail(const std::string& message) {
    services_->platform().log(info, __LINE__, __FILE__, "Subscription restore failed: " + message);
    post_while_alive(ui_callback_, weak_from_this(), [message](const std::shared_ptr<plan_viewmodel>& me) {
        me->restore_answered_ = true;
        if (!me->generic_form_) return;
        // The reason takes the place of the hint in the rendered form only; the next render puts
        // the usual hint back.
        me->generic_form_->set_value(plan_id::hint, message);
        me->store_busy_ = false;
        me->generic_form_->set_value(plan_id::busy, "");
        me->generic_form_->set_enabled(plan_id::restore, true);
        me->generic_form_->set_enabled(plan_id::hint, true);
    });
}

}  // namespace qv
