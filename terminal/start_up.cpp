/*
 * Runs a terminal session from the menus to the closing of the graph. The session choice is made
 * first, then the graph is opened, brought up to date and checked, and only a completed boot hands
 * its manifold map to the conversation. Failures become exit statuses here and don't leave as
 * exceptions of the standard kind. The driver is shared by reference between the outer and inner
 * steps, so that it can be closed after either success or failure.
 */
#include "terminal/start_up.h"

#include <cstdlib>

#include "engine/core/manifold_upkeep.h"
#include "engine/moral_test/reflexes.h"
#include "engine/start_up.h"
#include "graph_store/manifold.h"
#include "inference/authorization.h"
#include "support/console.h"
#include "support/interrupt.h"
#include "terminal/boot_reports.h"
#include "terminal/input.h"
#include "terminal/loop.h"
#include "terminal/mediation_command.h"
#include "terminal/menus.h"

namespace orrivane {
namespace {

/// The manifold map, or nothing when the manifold can't be made whole.
std::optional<ManifoldMap> boot(KuzuDriver& driver, const SessionChoice& choice) {
  initialize_manifold_schema(driver);
  const std::int64_t ends = driver.conn().execute("MATCH (b:BasalEnd) RETURN count(b) AS n").count("n");
  // Only the message depends on the count; the synchronisation below runs at each boot.
  // std::cmp_less compares by value even when one type is signed and the other isn't.
  if (std::cmp_less(ends, MANIFOLD_SIZE)) {
    console::line("[!] Holarchy incomplete ({}/16). Re-seeding 16 Vital Organs...", ends);
  }
  console::line("[1/5] Running Metabolic Pulse (Synchronization)...");
  synchronize_manifold_ends(driver);
  run_geometric_audit(driver);

  console::line("[2/5] Checking Manifold Integrity...");
  // An empty diagnostic stops the boot before the map is read.
  if (run_diagnostic(driver).empty()) {
    console::line("\n[CRITICAL]: Manifold unstable. Aborting.");
    return std::nullopt;
  }

  console::line("[3/5] Calibrating Field of Force (Manifold Map)...");
  ManifoldMap fen_embeddings = get_manifold_map(driver);
  seed_universal_ends(driver);

  console::line("[4/5] Running Teleological X-Ray...");
  run_teleological_audit(driver);
  display_victories(driver, choice.track == Track::ORGANIZATION ? choice.contributor_tag : "");
  if (choice.track == Track::ORGANIZATION) announce_pending_mediations(driver, choice.contributor_tag);
  print_startup_sanity_check();

  console::line("[5/5] Launching Orrivane Interface...");
  console::line("Done. Coherence active.\n");
  return fen_embeddings;
}

/// Leaves the graph in `driver` as soon as it is open, so that the caller can close it whatever happens here.
int run_session(SessionChoice choice, std::shared_ptr<KuzuDriver>& driver) try {
  console::line("[1/5] Connecting to Knowledge Graph ({})...", choice.active_db);
  driver = get_driver(choice.active_db);
  // The question needs the open graph, so it can't be asked along with the menus.
  if (choice.track == Track::ORGANIZATION) choice.contributor_tag = ask_for_contributor(*driver, choice.org_name);

  const std::optional<ManifoldMap> fen_embeddings = boot(*driver, choice);
  if (!fen_embeddings) return EXIT_FAILURE;
  chat_with_orrivane_engine(*driver, *fen_embeddings, choice.track, choice.contributor_tag);
  return EXIT_SUCCESS;
} catch (const EndOfInput&) {
  // The particular handlers stand before std::exception because the first one that matches is
  // taken.
  return EXIT_SUCCESS;
} catch (const UnpaidCall& unpaid) {
  console::line("\n[!] {}", unpaid.reason);
  return EXIT_FAILURE;
} catch (const Interrupted&) {
  console::line("\n\n[USER INTERRUPT]: System hibernating.");
  return EXIT_SUCCESS;
} catch (const std::exception& error) {
  console::line("\n[CRITICAL BOOT FAILURE]: {}", error.what());
  return EXIT_FAILURE;
}

}  // namespace

int run_terminal() {
  SessionChoice choice;
  try {
    initialize_engine();
    choice = ask_for_session();
  } catch (const EndOfInput&) {
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    console::line("\n[CRITICAL BOOT FAILURE]: {}", error.what());
    return EXIT_FAILURE;
  }

  // Comes after the menus, whose handlers above have no case for Interrupted; run_session does.
  unwind_on_interrupt();
  std::shared_ptr<KuzuDriver> driver;
  const int status = run_session(choice, driver);
  // Null when get_driver threw, and then there is nothing to close.
  if (driver) {
    driver->close();
    console::line("\nConnection closed. Coherence maintained. Goodbye.");
  }
  return status;
}

}  // namespace orrivane
