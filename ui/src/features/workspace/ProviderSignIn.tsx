// The hosted sign-in provider, bundled: its client comes through the `Clerk` option and its
// components through `ui`, so no script is fetched from the provider at run time.
import { Clerk } from "@clerk/clerk-js";
import { ClerkProvider } from "@clerk/react";
import { ui } from "@clerk/ui";
import { dark } from "@clerk/ui/themes";
import type { ReactNode } from "react";
import { ProviderSignInState } from "./ProviderSignInState";

const APPEARANCE = {
  theme: dark,
  variables: { colorPrimary: "#41e4a6", fontFamily: "Mona Sans Variable" },
  layout: {
    logoImageUrl: "/brand/tolvane.svg",
    socialButtonsPlacement: "top",
    socialButtonsVariant: "blockButton",
  },
} as const;

const LOCALIZATION = {
  signIn: { start: { title: "Sign in to Tolvane" } },
  signUp: { start: { title: "Create your Tolvane account" } },
};

export function ProviderSignIn({
  publishableKey,
  children,
}: {
  publishableKey: string;
  children: ReactNode;
}) {
  return (
    <ClerkProvider
      publishableKey={publishableKey}
      Clerk={Clerk}
      ui={ui}
      appearance={APPEARANCE}
      localization={LOCALIZATION}
    >
      <ProviderSignInState>{children}</ProviderSignInState>
    </ClerkProvider>
  );
}
