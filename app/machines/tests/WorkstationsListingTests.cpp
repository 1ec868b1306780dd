/*
 * Fills a fake region with two workstations and checks that the listing has no cards until its
 * reload has finished, and then finds them by id.
 */
#include <gtest/gtest.h>

#include "machines/WorkstationsListing.hpp"
#include "machines/tests/MachinesTestSupport.hpp"

namespace quarro::app::machines_testing {
namespace {

TEST(WorkstationsListing, OffersTheCardsOnlyOnceTheListIsLoaded) {
  MachinesHarness h;
  // w1 carries a name, an organisation and an unpaid status; w2 leaves out name and organisation,
  // so the cards have to do without them.
  h.us.addWorkstation(R"({"id":"w1","status":"pending_payment","name":"Render farm","region":"us-east-1",
                          "org":{"id":"org-1","name":"Acme","role":"owner"}})");
  h.us.addWorkstation(R"({"id":"w2","status":"running","region":"eu-central-1"})");
  WorkstationsViewModel::Services services;
  auto machineServices = h.services();
  services.clock = h.clock;
  // Reuses the harness's clients, so requests go to its regions with its session function.
  services.clients = machineServices.clients;
  services.main = h.main;
  WorkstationsViewModel workspaces(services);
  WorkstationsListing listing(workspaces);
  EXPECT_FALSE(listing.loadedCards());
  EXPECT_FALSE(listing.selected("w1"));
  h.run(listing.reload(h.session));
  auto cards = listing.loadedCards();
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 2u);
  auto w1 = listing.selected("w1");
  ASSERT_TRUE(w1);
  EXPECT_TRUE(w1->pendingPayment);
  EXPECT_EQ(w1->name, "Render farm");
  EXPECT_EQ(w1->org->id, "org-1");
  EXPECT_EQ(listing.selected("w2")->region, "eu-central-1");
  // An unknown id and no id at all both give no card, even with the list loaded.
  EXPECT_FALSE(listing.selected("w3"));
  EXPECT_FALSE(listing.selected(std::nullopt));
}

}  // namespace
}  // namespace quarro::app::machines_testing
