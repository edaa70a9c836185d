// The local sign-in's session as the views see it, with its own dialog and account button.
// The session is restored once at load; the test global signs in and out through it too. A
// token refused for an ended session clears it, as signing out does.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  readLocalSignInRecord,
  writeLocalSignInRecord,
  type LocalSignInRecord,
} from "../../state/localSignInRecord";
import { publishLocalSignIn } from "../../testHook";
import { LocalAccountButton } from "./LocalAccountButton";
import { LocalSignInDialog } from "./LocalSignInDialog";
import {
  localSessionToken,
  restoreLocalSession,
  signInLocally,
  signOutLocally,
} from "./localSignIn";
import { SignInContext, type SignIn } from "./signInContext";
import { stopSyncsBeforeSignOut } from "./signOutSyncs";

export function LocalSignInProvider({
  address,
  children,
}: {
  address: string;
  children: ReactNode;
}) {
  const [session, setSession] = useState<LocalSignInRecord | null>(null);
  const [isLoaded, setLoaded] = useState(false);
  const [isDialogOpen, setDialogOpen] = useState(false);

  useEffect(() => {
    let current = true;
    void restoreLocalSession(address, readLocalSignInRecord()).then((restored) => {
      if (!current) return;
      writeLocalSignInRecord(restored);
      setSession(restored);
      setLoaded(true);
    });
    return () => {
      current = false;
    };
  }, [address]);

  const signIn = useCallback(
    async (userId: string) => {
      const created = await signInLocally(address, userId);
      writeLocalSignInRecord(created);
      setSession(created);
      setDialogOpen(false);
    },
    [address],
  );

  const sessionId = session?.sessionId ?? null;
  const clearSession = useCallback(async () => {
    if (sessionId !== null) await signOutLocally(address, sessionId).catch(() => {});
    writeLocalSignInRecord(null);
    setSession(null);
  }, [address, sessionId]);
  const signOut = useCallback(async () => {
    await stopSyncsBeforeSignOut();
    await clearSession();
  }, [clearSession]);
  const endExpiredSession = useCallback(() => void clearSession(), [clearSession]);
  // The service ends a session by refusing its tokens: signed in no longer.
  const getToken = useCallback(async () => {
    if (sessionId === null) return null;
    const token = await localSessionToken(address, sessionId);
    if (token === null) endExpiredSession();
    return token;
  }, [address, sessionId, endExpiredSession]);

  useEffect(() => publishLocalSignIn({ signIn, signOut }), [signIn, signOut]);

  const value = useMemo<SignIn>(
    () => ({
      kind: "local",
      isLoaded,
      isSignedIn: session !== null,
      openSignIn: () => setDialogOpen(true),
      signOut,
      endExpiredSession,
      getToken,
      accountButton: session && (
        <LocalAccountButton userId={session.userId} onSignOut={() => void signOut()} />
      ),
    }),
    [isLoaded, session, signOut, endExpiredSession, getToken],
  );

  return (
    <SignInContext.Provider value={value}>
      {children}
      {isDialogOpen && <LocalSignInDialog onSignIn={signIn} onClose={() => setDialogOpen(false)} />}
    </SignInContext.Provider>
  );
}
