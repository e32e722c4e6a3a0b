// The profile page inside the Me tab: the picture, the names and the rest of the own record, each
// row opening its editor; every saved change replaces the stored record and the shell's.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { setCurrentUser, type User } from "../../service/session";
import { uploadBlob } from "../../service/uploads";
import { failureText } from "../../base/errors";
import { compressImage } from "../../base/image";
import { t, type TKey } from "../../base/i18n";
import type { ShellActions } from "../../widgets/frame";
import { Avatar } from "../../widgets/Avatar";
import { copyText } from "../../widgets/clipboard";
import { PageHeader } from "../../widgets/PageHeader";
import { InputSheet, Sheet } from "../../widgets/Sheet";
import { setMyAvatar, updateMyProfile, type ProfileFields } from "./profileApi";
import { COPIED_MS, maskedPhone, NAME_MAX, REGION_MAX, shownName, SIGNATURE_MAX } from "./profileRules";
import { QrCard } from "./QrCard";

type Field = "nickname" | "region" | "signature";
type Open = { kind: "edit"; field: Field } | { kind: "gender" } | { kind: "phone" } | { kind: "qr" } | null;

const EDIT: Record<Field, { title: TKey; max: number; placeholder?: TKey }> = {
  nickname: { title: "profile.editName", max: NAME_MAX },
  region: { title: "profile.editRegion", max: REGION_MAX, placeholder: "profile.regionPh" },
  signature: { title: "profile.editSignature", max: SIGNATURE_MAX },
};

const GENDERS = ["male", "female", "secret"] as const;

interface Props {
  user: User;
  shell: ShellActions;
  onBack: () => void;
  footer: ReactNode;
}

// "Copied ✓" in place of a value for a moment after a copy that worked.
function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = (text: string) => {
    void copyText(text).then((ok) => {
      if (!ok) return;
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    });
  };
  return [copied, copy];
}

export function ProfilePage({ user, shell, onBack, footer }: Props) {
  const [open, setOpen] = useState<Open>(null);
  const [saving, setSaving] = useState(false);
  const [idCopied, copyId] = useCopied();
  const picker = useRef<HTMLInputElement>(null);
  const avatarBusy = useRef(false);

  const adopt = async (next: User) => {
    await setCurrentUser(next);
    shell.userChanged(next);
  };

  const save = async (fields: ProfileFields) => {
    setSaving(true);
    try {
      await adopt(await updateMyProfile(fields));
      setOpen(null);
    } catch (e) {
      window.alert(t("common.saveFailed", { msg: failureText(e) }));
    } finally {
      setSaving(false);
    }
  };

  const pickAvatar = async (file: File | undefined) => {
    if (!file || avatarBusy.current) return;
    avatarBusy.current = true;
    try {
      const path = await uploadBlob(await compressImage(file), "image");
      await adopt(await setMyAvatar(path));
    } catch (e) {
      window.alert(t("common.avatarFail", { msg: failureText(e) }));
    } finally {
      avatarBusy.current = false;
    }
  };

  const name = shownName(user);
  const unset = t("profile.unset");
  const gender = GENDERS.find((g) => g === user.gender);
  return (
    <div className="plain-screen me-screen">
      <PageHeader title={t("profile.title")} onBack={onBack} />
      <div className="me-body">
        <div className="me-card">
          <Row label={t("profile.avatar")} onClick={() => picker.current?.click()}>
            <span className="profile-avatar">
              <Avatar name={name || null} fallbackKey="?" url={user.avatar_url} size={56} />
              <span className="profile-avatar-edit" aria-hidden="true">
                ✏️
              </span>
            </span>
          </Row>
          <input
            ref={picker}
            className="hidden-input"
            type="file"
            accept="image/*"
            aria-label={t("profile.avatar")}
            tabIndex={-1}
            onChange={(e) => {
              const file = e.target.files?.[0];
              // Reset at once, so that the same file can be picked again.
              e.target.value = "";
              void pickAvatar(file);
            }}
          />
          <Row label={t("profile.name")} value={name} onClick={() => setOpen({ kind: "edit", field: "nickname" })} />
          <Row label={t("profile.vornId")} value={idCopied ? t("profile.copied") : user.username} onClick={() => copyId(user.username)} noArrow />
          <Row label={t("qrcode.card")} onClick={() => setOpen({ kind: "qr" })}>
            <span className="me-row-value" aria-hidden="true">
              ▦
            </span>
          </Row>
          <Row label={t("profile.gender")} value={gender ? t(`gender.${gender}`) : unset} onClick={() => setOpen({ kind: "gender" })} />
          <Row label={t("profile.region")} value={user.region || unset} onClick={() => setOpen({ kind: "edit", field: "region" })} />
          <Row label={t("profile.phone")} value={maskedPhone(user.phone)} onClick={() => setOpen({ kind: "phone" })} />
          <Row label={t("profile.signature")} value={user.signature || unset} onClick={() => setOpen({ kind: "edit", field: "signature" })} />
        </div>
        {footer}
      </div>
      {open?.kind === "edit" && (
        <InputSheet
          title={t(EDIT[open.field].title)}
          max={EDIT[open.field].max}
          placeholder={EDIT[open.field].placeholder && t(EDIT[open.field].placeholder!)}
          initial={(open.field === "nickname" ? user.nickname : user[open.field]) ?? ""}
          action={saving ? t("common.saving") : t("common.save")}
          busy={saving}
          onSubmit={(text) => void save({ [open.field]: text })}
          onClose={() => setOpen(null)}
        />
      )}
      {open?.kind === "gender" && (
        <Sheet onClose={() => setOpen(null)} className="gender-sheet">
          <div className="sheet-title">{t("profile.pickGender")}</div>
          {GENDERS.map((g) => (
            <button
              key={g}
              type="button"
              className={`choice-row${g === gender ? " active" : ""}`}
              aria-pressed={g === gender}
              disabled={saving}
              onClick={() => void save({ gender: g })}
            >
              {t(`gender.${g}`)}
              {g === gender && <span aria-hidden="true">✓</span>}
            </button>
          ))}
        </Sheet>
      )}
      {open?.kind === "phone" && <PhoneSheet phone={user.phone ?? ""} onClose={() => setOpen(null)} />}
      {open?.kind === "qr" && <QrCard user={user} onClose={() => setOpen(null)} />}
    </div>
  );
}

interface RowProps {
  label: string;
  value?: string;
  onClick: () => void;
  noArrow?: boolean;
  children?: ReactNode;
}

function Row({ label, value, onClick, noArrow, children }: RowProps) {
  return (
    <button type="button" className="me-row" onClick={onClick}>
      <span className="me-row-label">{label}</span>
      {value !== undefined && <span className="me-row-value">{value}</span>}
      {children}
      {!noArrow && (
        <span className="me-row-arrow" aria-hidden="true">
          ›
        </span>
      )}
    </button>
  );
}

function PhoneSheet({ phone, onClose }: { phone: string; onClose: () => void }) {
  const [copied, copy] = useCopied();
  return (
    <Sheet onClose={onClose} className="phone-sheet">
      <div className="sheet-title">{t("profile.phone")}</div>
      <div className="phone-number">{phone || t("profile.unbound")}</div>
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" disabled={!phone} onClick={() => phone && copy(phone)}>
          {copied ? t("profile.copied") : t("profile.copy")}
        </button>
        <button type="button" className="btn-primary" onClick={onClose}>
          {t("profile.close")}
        </button>
      </div>
      <div className="tip-line">{t("profile.rebindHint")}</div>
    </Sheet>
  );
}
