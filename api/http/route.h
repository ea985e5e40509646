#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "api/http/form.h"
#include "api/http/message.h"
#include "api/http/model.h"
#include "api/http/target.h"

namespace orrivane::http {

/// A value that a route takes from the address.
struct Parameter {
  std::string name;
  std::optional<std::size_t> segment;   ///< Its place in the path; nothing for a query value.
  std::optional<std::string> fallback;  ///< A query value without one is required.
  Json schema;
};

/// Reads one request's values for a handler's parameters, gathering every problem on the way.
class Binder {
 public:
  Binder(const Request& request, const Target& target, const std::vector<Parameter>& parameters)
      : request_(request), target_(target), parameter_(parameters.begin()) {}

  template <class Type>
  Type next() {
    Type value{};
    if constexpr (std::same_as<Type, Request>) {
      value = request_;
    } else if constexpr (std::same_as<Type, Form>) {
      value = Form::parse(request_.header("content-type"), request_.body);
    } else if (const std::optional<Input> input = Scalar<Type> ? next_parameter() : body()) {
      Field<Type>::read(input->value, value, input->place, problems_);
    }
    return value;
  }

  const Problems& problems() const { return problems_; }

 private:
  struct Input {
    std::string place;
    Json value;
  };

  std::optional<Input> next_parameter();
  std::optional<Input> body();

  const Request& request_;
  const Target& target_;
  std::vector<Parameter>::const_iterator parameter_;
  Problems problems_;
};

/// One row of the route table: a method, an address and a plain function.
///
///     {"POST", "/dialogue/turn", dialogue_turn},
///     {"GET", "/nodes/{node_id}/wiring?session_id&limit=20", node_wiring},
///
/// The function's text, integer and bool parameters take the address's values in order: the path's, then the
/// query's. A model, or an optional one, takes the JSON body; a `Form` or a `Request` takes just that. When any value
/// is missing or mistyped the reply is 422 and the function doesn't run. It returns a `Response`, a `Download`, or
/// anything that converts to JSON.
///
/// The statuses that the function itself refuses with, each with {"detail": text}, follow it in the row; the ones
/// that the router answers, such as that 422, are added here:
///
///     {"POST", "/groups/join", join_group, {403, 404, 410}},
struct Route {
  enum Visibility { DESCRIBED, HIDDEN };  ///< In the API description.

  /// Throws std::logic_error when the address and the function disagree on the number of values.
  template <class Result, class... Arguments>
  Route(std::string_view method, std::string_view address, Result (*handler)(Arguments...),
        Visibility visibility = DESCRIBED, std::string_view description = "")
      : Route(method, address, visibility) {
    this->description = description;
    if constexpr (std::same_as<Result, Download>) replies_file = true;
    std::vector<Json> value_schemas;
    (describe<std::decay_t<Arguments>>(value_schemas), ...);
    assign_schemas(value_schemas);
    if constexpr (!std::derived_from<Result, Response>) reply_schema = Field<Result>::schema();
    if (!parameters.empty() || !body_schema.is_null() || takes_form) statuses.insert(422);

    serve = [handler](Binder& binder) -> Response {
      std::tuple<std::decay_t<Arguments>...> arguments{binder.next<std::decay_t<Arguments>>()...};
      binder.problems().throw_if_any();
      if constexpr (std::derived_from<Result, Response>) {
        return std::apply(handler, std::move(arguments));
      } else {
        return record_reply(std::apply(handler, std::move(arguments)));
      }
    };
  }

  template <class Result, class... Arguments>
  Route(std::string_view method, std::string_view address, Result (*handler)(Arguments...),
        std::initializer_list<int> refusals, Visibility visibility = DESCRIBED, std::string_view description = "")
      : Route(method, address, handler, visibility, description) {
    statuses.insert(refusals);
  }

  bool matches_path(const Target& target) const;

  std::string method;
  std::string path;
  Visibility visibility;
  std::string description;
  std::vector<std::string> segments;
  std::vector<Parameter> parameters;
  Json body_schema;   ///< Null without a JSON body.
  Json reply_schema;  ///< Null when the reply isn't JSON.
  bool takes_form = false;
  bool replies_file = false;
  std::set<int> statuses;  ///< What it answers besides 200.
  std::function<Response(Binder&)> serve;

 private:
  Route(std::string_view method, std::string_view address, Visibility visibility);

  template <class Type>
  void describe(std::vector<Json>& value_schemas) {
    if constexpr (Scalar<Type>) {
      value_schemas.push_back(Field<Type>::schema());
    } else if constexpr (std::same_as<Type, Form>) {
      takes_form = true;
    } else if constexpr (!std::same_as<Type, Request>) {
      body_schema = Field<Type>::schema();
    }
  }

  void assign_schemas(const std::vector<Json>& value_schemas);
};

using Routes = std::vector<Route>;

/// Serves each request by the first route whose method and path both match. Throws an Error with status 405 when
/// only the path does, and 404 when none does.
Handler router(Routes routes);

}  // namespace orrivane::http
